// The modules' declaration tables in one list, in the order the application builds the modules.
#include "app/declaration_list.h"

#include "routing/routing_declarations.h"

namespace tarnu {

const std::vector<DeclarationTable>& everyDeclarationTable() {
  static const std::vector<DeclarationTable> all = {routingDeclarations()};
  return all;
}

}  // namespace tarnu
