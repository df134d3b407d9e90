// The whole model on a generated basin: 1000 x 1000 cells of 25 m with a
// valley running east, 50 sub-basins (the two sides of 25 reaches; the
// highest, sub-basin 1, is glacier), soils of 10 layers, two aquifer layers,
// irrigated meadows on the valley floor, and two days of hourly data with a
// storm on the first day. The control file is the example's with every module
// (examples/full_basin.cntrl) with its grids, stations, soils, sub-basin
// parameters and routing descriptions replaced; the routing keeps a reservoir
// on a tributary and an abstraction at the outlet.
//
// Each thread count runs in a child process of its own (peak memory is then
// the run's own) and in a folder of its own; the routed discharge and the
// sub-basins' runoff must come out byte for byte the same at every count.
// Reported: cell-steps per second, seconds per step of every part of the step,
// and the peak resident memory. TARNU_BENCH_SIDE sets a smaller raster (rows
// and columns, a multiple of 50) for a quick look; TARNU_BENCH_DIR the folder
// of the basin and its outputs (kept after the run), so that runs side by side
// do not share one.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/entry.h"
#include "app/step_times.h"

#ifndef TARNU_SOURCE_DIR
#error "TARNU_SOURCE_DIR must name the source tree"
#endif

namespace {

using namespace tarnu;
namespace fs = std::filesystem;

constexpr int kReaches = 25;        // sub-basins 2k-1 (north side) and 2k (south side) of reach k
constexpr double kCell = 25.0;      // [m]
constexpr int kHours = 48;          // two days, 1 and 2 May 2014
constexpr int kNodata = -9999;

int side() {
  const char* s = std::getenv("TARNU_BENCH_SIDE");
  const int n = s != nullptr ? std::atoi(s) : 1000;
  return n >= 50 && n % 50 == 0 ? n : 1000;
}

// ------------------------------------------------------------------ terrain

struct Terrain {
  int n = 0;
  std::vector<float> dem;   // [m], row-major, rows from the north
  std::vector<int> zone;
  double at(const std::vector<float>& g, int r, int c) const { return g[static_cast<std::size_t>(r) * n + c]; }
};

// The river's row in column c (0-based), winding about the middle.
double riverRow(int n, int c) { return 0.5 * n + 0.04 * n * std::sin(c * 9.0 / n); }

Terrain buildTerrain(int n) {
  Terrain t;
  t.n = n;
  t.dem.resize(static_cast<std::size_t>(n) * n);
  t.zone.resize(t.dem.size());
  const int reachWidth = n / kReaches;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const double across = std::fabs(r - riverRow(n, c)) * kCell;  // [m] from the river
      const double along = (n - c) * kCell;                          // [m] above the outlet
      // Sides rising 6 % with ribs across them, the floor falling 0.4 % to the east.
      const double ribs = 25.0 * std::sin(c * 0.05) * std::sin(r * 0.031) * std::min(1.0, across / 1000.0);
      const double z = 500.0 + 0.004 * along + 0.06 * across + ribs;
      const std::size_t i = static_cast<std::size_t>(r) * n + c;
      t.dem[i] = static_cast<float>(z);
      const int reach = std::min(c / reachWidth, kReaches - 1) + 1;
      t.zone[i] = r < riverRow(n, c) ? 2 * reach - 1 : 2 * reach;
    }
  return t;
}

void writeGrid(const fs::path& path, int n, const std::function<std::string(int, int)>& value,
               int nodata = kNodata) {
  std::ofstream f(path);
  f << "ncols " << n << "\nnrows " << n << "\nxllcorner 600000\nyllcorner 5200000\ncellsize " << kCell
    << "\nNODATA_value " << nodata << "\n";
  std::string line;
  for (int r = 0; r < n; ++r) {
    line.clear();
    for (int c = 0; c < n; ++c) {
      if (c > 0) line += ' ';
      line += value(r, c);
    }
    line += '\n';
    f << line;
  }
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

constexpr int kGlacierZone = 1;    // the north side of the highest reach
constexpr int kFreeCell = -99999;  // no-data of the grids whose no-data cells are not filled from neighbours

void writeGrids(const fs::path& dir, const Terrain& t) {
  const int n = t.n;
  fs::create_directories(dir);
  char buf[32];
  const auto zoneAt = [&](int r, int c) { return t.zone[static_cast<std::size_t>(r) * n + c]; };
  const auto constant = [](const char* v) { return [v](int, int) { return std::string(v); }; };
  writeGrid(dir / "dem.asc", n, [&](int r, int c) {
    std::snprintf(buf, sizeof buf, "%.2f", t.at(t.dem, r, c));
    return std::string(buf);
  });
  writeGrid(dir / "zones_full.asc", n, [&](int r, int c) { return std::to_string(zoneAt(r, c)); });
  // Land use by height: meadows on the floor, forest on the slopes, alpine pasture and rock above.
  writeGrid(dir / "landuse.asc", n, [&](int r, int c) {
    const double z = t.at(t.dem, r, c);
    const double across = std::fabs(r - riverRow(n, c));
    const int lu = across < 6 && c % 200 < 30 ? 1 : z < 620 ? 2 : z < 800 ? 3 : z < 1050 ? 4 : z < 1250 ? 5 : 6;
    return std::to_string(lu);
  });
  writeGrid(dir / "soil.asc", n, [&](int r, int c) {
    const double z = t.at(t.dem, r, c);
    const double across = std::fabs(r - riverRow(n, c));
    return std::to_string(across < 20 ? 11 : z < 800 ? 13 : z < 1100 ? 12 : 14);
  });
  // A glacier sub-basin is glacier in every cell: firn above 1100 m, ice below.
  writeGrid(
      dir / "ice_firn.asc", n,
      [&](int r, int c) {
        return zoneAt(r, c) != kGlacierZone ? std::to_string(kFreeCell) : t.at(t.dem, r, c) > 1100 ? "2" : "1";
      },
      kFreeCell);
  // The meadows of the floor: from the river on the north sides, from wells on the south sides.
  writeGrid(dir / "irrigation_codes.asc", n, [&](int r, int c) {
    const bool meadow = t.at(t.dem, r, c) < 620 && std::fabs(r - riverRow(n, c)) >= 6;
    return std::string(!meadow ? "0" : zoneAt(r, c) % 2 == 1 ? "1" : "2");
  });
  // The main river along the valley floor and a tributary down the middle of every side.
  const int reachWidth = n / kReaches;
  const auto mainRiver = [&](int r, int c) { return std::fabs(r - riverRow(n, c)) <= 0.5; };
  const auto tributary = [&](int, int c) { return c % reachWidth == reachWidth / 2; };
  const auto river = [&](int r, int c) { return mainRiver(r, c) || tributary(r, c); };
  writeGrid(dir / "river_depth.asc", n, [&](int r, int c) {
    return std::string(mainRiver(r, c) ? "1.2" : tributary(r, c) ? "0.5" : "0");
  });
  writeGrid(dir / "river_width.asc", n, [&](int r, int c) {
    return std::string(mainRiver(r, c) ? "8" : tributary(r, c) ? "2" : "0");
  });
  writeGrid(dir / "river_links.asc", n, [&](int r, int c) { return river(r, c) ? std::to_string(zoneAt(r, c)) : "0"; });
  writeGrid(dir / "kolmation.asc", n, [&](int r, int c) { return std::string(river(r, c) ? "1e-6" : "0"); });
  // Down the side to the river, then along it to the end of the reach, at 0.8 m/s [s].
  writeGrid(dir / "flow_times.asc", n, [&](int r, int c) {
    const double metres = (std::fabs(r - riverRow(n, c)) + (reachWidth - 1 - c % reachWidth)) * kCell;
    return std::to_string(static_cast<long>(metres / 0.8));
  });
  writeGrid(dir / "surface_storage.asc", n, constant("0"));
  writeGrid(dir / "max_pumping.asc", n, constant("0.5"));
  writeGrid(dir / "tracer_rain.asc", n, constant("1"));
  // Gravel under the alluvial soils of the floor, weathered rock on the slopes, over fractured rock.
  const auto upper = [&](const char* gravel, const char* rock) {
    return [&, gravel, rock](int r, int c) { return std::string(std::fabs(r - riverRow(n, c)) < 20 ? gravel : rock); };
  };
  writeGrid(dir / "aquifer_thickness_1.asc", n, upper("15", "8"));
  writeGrid(dir / "aquifer_thickness_2.asc", n, constant("30"));
  writeGrid(dir / "gw_k_1.asc", n, upper("2e-4", "2e-6"));
  writeGrid(dir / "gw_k_2.asc", n, constant("1e-7"));
  writeGrid(dir / "gw_storage_coeff_1.asc", n, upper("0.15", "0.05"));
  writeGrid(dir / "gw_storage_coeff_2.asc", n, constant("0.001"));
  writeGrid(dir / "gw_kolmation_1.asc", n, constant("1e-8"));
  writeGrid(dir / "gw_no_flux.asc", n, [](int, int) { return std::to_string(kFreeCell); }, kFreeCell);
  // The head held 2 m below the surface in the river cell of the last column.
  const int outletRow = static_cast<int>(std::lround(riverRow(n, n - 1)));
  writeGrid(
      dir / "gw_fixed_head.asc", n,
      [&](int r, int c) {
        if (r != outletRow || c != n - 1) return std::to_string(kFreeCell);
        std::snprintf(buf, sizeof buf, "%.2f", t.at(t.dem, r, c) - 2.0);
        return std::string(buf);
      },
      kFreeCell);
}

// ------------------------------------------------------------------ stations

struct Station {
  double x, y, z;
};

std::vector<Station> placeStations(const Terrain& t) {
  std::vector<Station> s;
  const int n = t.n;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) {
      const int c = (2 * i + 1) * n / 8;
      const int r = (2 * j + 1) * n / 6;
      s.push_back({600000.0 + (c + 0.5) * kCell, 5200000.0 + (n - r - 0.5) * kCell, std::round(t.at(t.dem, r, c))});
    }
  return s;
}

// Hour h (0-based) of the two days at a station: a storm front from 6 h to 30 h.
struct Weather {
  double temperature, precipitation, humidity, wind, radiation, sunshine;
};

Weather weatherAt(int h, const Station& st, int index) {
  const int hourOfDay = h % 24;
  const double diurnal = std::cos(2.0 * M_PI * (hourOfDay + 0.5 - 15.0) / 24.0);
  const bool storm = h >= 6 && h < 30;
  Weather w{};
  w.temperature = (storm ? 6.0 : 10.0) - 0.0065 * (st.z - 500.0) + (storm ? 1.0 : 4.0) * diurnal;
  w.precipitation = storm ? (4.0 + 3.0 * std::sin(h * 0.7 + index)) * (1.0 + 0.0008 * (st.z - 500.0)) : 0.0;
  w.humidity = storm ? 0.97 : 0.65 - 0.15 * diurnal;
  w.wind = (storm ? 6.0 : 2.0) * (1.0 + 0.0005 * (st.z - 500.0));
  const double sunUp = std::max(0.0, std::sin(M_PI * (hourOfDay - 5.0) / 15.0));
  w.sunshine = storm || sunUp <= 0.0 ? 0.0 : 0.8;
  w.radiation = 800.0 * sunUp * (storm ? 0.2 : 0.9);
  return w;
}

void writeStationFiles(const fs::path& dir, const std::vector<Station>& stations) {
  fs::create_directories(dir);
  const char* names[] = {"temperature", "precipitation", "air_humidity", "wind_speed", "global_radiation",
                         "sunshine_duration"};
  for (int v = 0; v < 6; ++v) {
    std::ofstream f(dir / (std::string(names[v]) + ".txt"));
    f << names[v] << ", hourly, generated basin\nYY MM DD HH";
    for (const Station& s : stations) f << ' ' << s.z;
    f << "\nYY MM DD HH";
    for (const Station& s : stations) f << ' ' << static_cast<long>(s.x);
    f << "\nYY MM DD HH";
    for (const Station& s : stations) f << ' ' << static_cast<long>(s.y);
    f << "\nYY MM DD HH";
    for (std::size_t i = 0; i < stations.size(); ++i) f << " S" << i + 1;
    f << "\n";
    for (int h = 0; h < kHours; ++h) {
      f << "2014 5 " << 1 + h / 24 << ' ' << 1 + h % 24;
      for (std::size_t i = 0; i < stations.size(); ++i) {
        const Weather w = weatherAt(h, stations[i], static_cast<int>(i));
        const double values[] = {w.temperature, w.precipitation, w.humidity, w.wind, w.radiation, w.sunshine};
        char buf[32];
        std::snprintf(buf, sizeof buf, " %.2f", values[v]);
        f << buf;
      }
      f << "\n";
    }
  }
}

// ------------------------------------------------------------------ control file

void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t p = text.find(from);
  if (p == std::string::npos) throw std::runtime_error("not in the example's control file: " + from);
  text.replace(p, from.size(), to);
}

std::string readText(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The six sub-basin parameter lines of the soil block, the same for every sub-basin.
const char* const kUnsatParameters =
    "1 50                       sub-basin codes: every sub-basin takes the first column\n"
    "3.0  3.0                   kelsqd [h]\n"
    "40   40                    kelsqi [h]\n"
    "1.0  1.0                   channel density\n"
    "2.0  2.0                   recession depth [m]\n"
    "0.10 0.10                  maximum baseflow [mm/h]\n"
    "0.1  0.1                   snowmelt runoff share\n";

// Reach k's south side (2k) takes its north side (2k-1) and the reach above (2k-2);
// sub-basin 50 is the outlet, with an abstraction; the tributary 5 holds a reservoir.
constexpr int kReservoirZone = 5;

std::string routingDescriptions(const Terrain& t) {
  std::vector<double> area(2 * kReaches + 1, 0.0);
  for (int z : t.zone) area[static_cast<std::size_t>(z)] += kCell * kCell * 1e-6;
  std::ostringstream s;
  char buf[256];
  double upstream = 0.0;  // [km2] above the reach's south side
  const double reachLength = t.n * kCell / kReaches;
  for (int k = 1; k <= kReaches; ++k) {
    const int north = 2 * k - 1, south = 2 * k;
    std::snprintf(buf, sizeof buf, "TG %d (AE = %.2f, AErel = 1.0)%s\n", north, area[static_cast<std::size_t>(north)],
                  north == kReservoirZone ? " SP 5 (file = $out//reservoir_5.txt V0 = 200000 C0 = 0)" : "");
    s << buf;
    // A sub-basin with channels names the whole area draining to its outlet.
    std::snprintf(buf, sizeof buf, "TG %d (AE = %.2f, AErel = 1.0)", south,
                  upstream + area[static_cast<std::size_t>(north)] + area[static_cast<std::size_t>(south)]);
    s << buf;
    std::snprintf(buf, sizeof buf,
                  " OL %d (kh = 0.5, kv = 2.0, bm = 3, bf = 15, tm = 0.6, mm = 25, mf = 15, I = 0.01, L = %.0f, "
                  "AE = %.2f)\n",
                  north, 0.25 * t.n * kCell, area[static_cast<std::size_t>(north)]);
    s << buf;
    if (k > 1) {
      std::snprintf(buf, sizeof buf,
                    "        OL %d (kh = 1.0, kv = 4.0, bm = %d, bf = 40, tm = 1.2, mm = 30, mf = 20, I = 0.004, "
                    "L = %.0f, AE = %.2f)\n",
                    south - 2, 4 + k / 3, reachLength, upstream);
      s << buf;
    }
    upstream += area[static_cast<std::size_t>(north)] + area[static_cast<std::size_t>(south)];
  }
  s << "        AL 2 (mode = extern $out//abstraction_50.txt 0 0.1 1000 mm)\nend of the routing descriptions\n";
  return s.str();
}

std::string controlFile(const Terrain& t, const std::string& outDir) {
  std::string c = readText(fs::path(TARNU_SOURCE_DIR) / "examples" / "full_basin.cntrl");
  replaceOnce(c, "$set $out     = out_full/", "$set $out     = " + outDir + "/");
  replaceOnce(c, "24      console interval [h]: a progress line at every hour that is a multiple of it, here one a day",
              "48      console interval [h]");
  const std::size_t list = c.find("[output_list]");
  const std::size_t listEnd = c.find("\n[", list);
  if (list == std::string::npos || listEnd == std::string::npos) throw std::runtime_error("no output list");
  c.replace(list, listEnd + 1 - list, "[output_list]\n3\n2\n26\n50\n\n");
  replaceOnce(c, "31      end day", "2       end day");
  replaceOnce(c, "3                          interpolation method: idw+regression", "1 interpolation method: idw");
  // Soils of 10 layers.
  replaceOnce(c, " 12 0.2 1000 0.9", " 10 0.2 1000 0.9");
  replaceOnce(c, "layers = 4 8;", "layers = 4 6;");
  replaceOnce(c, " 12 0.15 1000 0.9", " 10 0.15 1000 0.9");
  replaceOnce(c, " 12 0.1 1000 0.8", " 10 0.1 1000 0.8");
  replaceOnce(c, "1 7                        sub-basin codes", "1 50 sub-basin codes");
  const std::size_t p = c.find("1     2     3     4     5     6     7       sub-basin codes");
  const std::size_t q = c.find("0                          readgrid: the initial state is computed");
  if (p == std::string::npos || q == std::string::npos) throw std::runtime_error("no soil parameter block");
  c.replace(p, q - p, kUnsatParameters);
  const std::size_t r = c.find("TG 7 (AE");
  const std::string end = "end of the routing descriptions\n";
  const std::size_t e = c.find(end);
  if (r == std::string::npos || e == std::string::npos) throw std::runtime_error("no routing descriptions");
  c.replace(r, e + end.size() - r, routingDescriptions(t));
  replaceOnce(c, "6 1                        sub-basin 6 in column 1", "50 1 sub-basin 50 in column 1");
  replaceOnce(c, "[abstraction_rule_reservoir_3]", "[abstraction_rule_reservoir_5]");
  return c;
}

// ------------------------------------------------------------------ one run

struct RunResult {
  double seconds = 0.0;
  double stepSeconds[static_cast<std::size_t>(StepPart::Count)] = {};
  long long steps = 0;
  long peakKilobytes = 0;
  int exitCode = -1;
};

StepTimes g_times;

class TimedApplication : public ModellApplication {
public:
  using ModellApplication::ModellApplication;
  void ClearMemory() override {
    g_times = stepTimes;
    ModellApplication::ClearMemory();
  }
};

// Runs the control file in the basin folder at the given thread count, in a child process.
RunResult runChild(const fs::path& basin, const std::string& control, int threads) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    close(pipeFds[0]);
    RunResult r;
    if (chdir(basin.c_str()) == 0) {
      omp_set_num_threads(threads);
      std::ofstream log("console_" + std::to_string(threads) + ".txt");
      std::string name = control;
      char* argv[] = {const_cast<char*>("tarnuvcz"), name.data(), nullptr};
      const double start = omp_get_wtime();
      r.exitCode = tarnuMain(2, argv, log,
                             [](std::ostream& out, int argc, char** av, int index) -> std::unique_ptr<ModellApplication> {
                               return std::make_unique<TimedApplication>(out, argc, av, index);
                             });
      r.seconds = omp_get_wtime() - start;
      for (std::size_t i = 0; i < g_times.seconds.size(); ++i) r.stepSeconds[i] = g_times.seconds[i];
      r.steps = g_times.steps;
      rusage u{};
      getrusage(RUSAGE_SELF, &u);
      r.peakKilobytes = u.ru_maxrss;
    }
    const ssize_t w = write(pipeFds[1], &r, sizeof r);
    close(pipeFds[1]);
    _exit(w == static_cast<ssize_t>(sizeof r) ? 0 : 1);
  }
  close(pipeFds[1]);
  RunResult r;
  const ssize_t got = read(pipeFds[0], &r, sizeof r);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != static_cast<ssize_t>(sizeof r)) throw std::runtime_error("the run's child process gave no result");
  return r;
}

// 1 and 2 threads (an ensemble's run per core, a session of two cores) and
// the whole machine: 8 threads, or the cores there are when fewer.
const std::vector<int>& threadCounts() {
  static const std::vector<int> counts = [] {
    std::vector<int> c{1, 2};
    const int cores = std::min(8, std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
    if (cores > 2) c.push_back(cores);
    if (cores < 2) c.pop_back();
    return c;
  }();
  return counts;
}

const fs::path& basinFolder() {
  static const fs::path dir = [] {
    const char* asked = std::getenv("TARNU_BENCH_DIR");
    const fs::path d = asked != nullptr && *asked != '\0' ? fs::path(asked)
                                                         : fs::temp_directory_path() / "tarnu_bench_whole_model";
    fs::remove_all(d);
    const Terrain t = buildTerrain(side());
    writeGrids(d / "grids", t);
    writeStationFiles(d / "meteo", placeStations(t));
    for (int threads : threadCounts()) {
      const std::string out = "out" + std::to_string(threads);
      fs::create_directories(d / out);
      std::ofstream(d / ("basin_" + std::to_string(threads) + ".cntrl")) << controlFile(t, out);
    }
    return d;
  }();
  return dir;
}

void BM_WholeModel(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const fs::path& dir = basinFolder();
  const std::string control = "basin_" + std::to_string(threads) + ".cntrl";
  RunResult r;
  for (auto _ : state) {
    r = runChild(dir, control, threads);
    state.SetIterationTime(r.seconds);
  }
  if (r.exitCode != 0) {
    state.SkipWithError(("the run ended with " + std::to_string(r.exitCode) + ", see " +
                         (dir / ("console_" + std::to_string(threads) + ".txt")).string())
                            .c_str());
    return;
  }
  const double cells = static_cast<double>(side()) * side();
  double stepTotal = 0.0;
  for (double s : r.stepSeconds) stepTotal += s;
  state.counters["cell-steps/s"] = cells * static_cast<double>(r.steps) / stepTotal;
  state.counters["s/step"] = stepTotal / static_cast<double>(r.steps);
  state.counters["peak MB"] = static_cast<double>(r.peakKilobytes) / 1024.0;
  std::cout << "threads " << threads << ": " << r.steps << " steps, " << stepTotal << " s in the steps, "
            << r.seconds << " s in all (set-up and end included); peak " << r.peakKilobytes / 1024 << " MB\n";
  for (std::size_t i = 0; i < static_cast<std::size_t>(StepPart::Count); ++i)
    if (r.stepSeconds[i] > 0.0005 * static_cast<double>(r.steps)) {
      char line[128];
      std::snprintf(line, sizeof line, "  %-30s %9.4f s/step\n", kStepPartNames[i],
                    r.stepSeconds[i] / static_cast<double>(r.steps));
      std::cout << line;
    }
  // What the three largest modules leave of the step: the parts that must
  // scale too for the whole step to.
  double rest = stepTotal;
  for (StepPart p : {StepPart::UnsatZone, StepPart::SurfaceRouting, StepPart::Groundwater})
    rest -= r.stepSeconds[static_cast<std::size_t>(p)];
  char line[128];
  std::snprintf(line, sizeof line, "  %-30s %9.4f s/step\n", "all but the three largest", rest / static_cast<double>(r.steps));
  std::cout << line;
  state.counters["rest s/step"] = rest / static_cast<double>(r.steps);
}
BENCHMARK(BM_WholeModel)
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (int threads : threadCounts()) b->Arg(threads);
    })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The routed discharge and the sub-basins' runoff of every run, compared byte
// for byte with those of one thread.
void BM_WholeModelSameAtEveryThreadCount(benchmark::State& state) {
  const fs::path& dir = basinFolder();
  for (auto _ : state) {
  }
  for (const char* file : {"qgko.sta", "uz_qg.sta", "qgsr.sta", "reservoir_5.txt"}) {
    const std::string one = readText(dir / "out1" / file);
    for (int threads : threadCounts()) {
      const std::string other = readText(dir / ("out" + std::to_string(threads)) / file);
      if (one.empty() || one != other) {
        state.SkipWithError((std::string(file) + " differs between 1 and " + std::to_string(threads) +
                             " threads (or is missing)")
                                .c_str());
        return;
      }
    }
  }
  state.counters["identical"] = 1;
}
BENCHMARK(BM_WholeModelSameAtEveryThreadCount)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
