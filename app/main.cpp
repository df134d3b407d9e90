// Program entry of tarnuvcz.
#include <iostream>

#include "app/entry.h"

int main(int argc, char** argv) { return tarnu::tarnuMain(argc, argv, std::cout, tarnu::makeApplication); }
