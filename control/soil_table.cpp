// Readers of the one-line and the block form of a soil type, and the soil-code look-up.
#include "control/soil_table.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include "control/table_keys.h"
#include "framework/errors.h"
#include "framework/value_bounds.h"

namespace tarnu {

namespace {

// Every layer's van Genuchten parameters must give tables that the look-ups
// can search: n above 1, m above 0, finite water contents that fall with suction.
void buildCheckedTables(SoilType& soil, std::ostream& out) {
  for (int l = 1; l <= soil.layerCount; ++l) {
    const std::size_t k = static_cast<std::size_t>(l);
    if (!(soil.Par_n[k] > 1.0)) {
      out << "soil type " << soil.code << ", layer " << l << ": van Genuchten n is " << soil.Par_n[k]
          << ", it must be greater than 1\n";
      entryUnreadable();
    }
    if (!(soil.Par_m[k] > 0.0)) {
      out << "soil type " << soil.code << ", layer " << l << ": van Genuchten m is " << soil.Par_m[k]
          << ", it must be greater than 0\n";
      entryUnreadable();
    }
  }
  soil.thetaPointCount = kSoilTablePoints;
  soil.suctionPointCount = kSoilTablePoints;
  for (int l = 0; l <= soil.layerCount; ++l) {
    soil.BuildRetentionTables(l);
    const std::string fault = retentionTableFault(soil.layerTables[static_cast<std::size_t>(l)]);
    if (!fault.empty()) {
      out << "soil type " << soil.code << ", layer " << l << ": " << fault << " (theta_sat "
          << soil.theta_sat[static_cast<std::size_t>(l)] << ", theta_res "
          << soil.theta_res[static_cast<std::size_t>(l)] << ", alpha " << soil.alpha[static_cast<std::size_t>(l)]
          << ")\n";
      entryUnreadable();
    }
  }
}

// The values the column's kernels divide by or search with: a positive
// conductivity ratio, layers of positive thickness, alpha above 0 and theta_res
// below theta_sat. A ratio of 0 turns every conductivity into NaN.
void checkKernelRanges(const SoilType& soil, std::ostream& out, bool thicknesses) {
  if (!(soil.maxratio > 0.0)) {
    out << "soil type " << soil.code << ": maxratio is " << soil.maxratio << ", it must be greater than 0\n";
    entryUnreadable();
  }
  for (int l = 1; l <= soil.layerCount; ++l) {
    const std::size_t k = static_cast<std::size_t>(l);
    if (thicknesses && !(soil.thickness[k] > 0.0)) {
      out << "soil type " << soil.code << ", layer " << l << ": the thickness is " << soil.thickness[k]
          << " m, it must be greater than 0\n";
      entryUnreadable();
    }
    if (!(soil.alpha[k] > 0.0)) {
      out << "soil type " << soil.code << ", layer " << l << ": van Genuchten alpha is " << soil.alpha[k]
          << ", it must be greater than 0\n";
      entryUnreadable();
    }
  }
}

// After the tables (which refuse a theta_res above theta_sat as a rising curve)
// and the conductivity profile: equal water contents leave no range to search,
// and a negative or not-a-number conductivity (from ksat, ksat_topmodel, the
// reduction or the recession factors) would run water uphill.
void checkLayerValues(const SoilType& soil, std::ostream& out) {
  for (int l = 1; l <= soil.layerCount; ++l) {
    const std::size_t k = static_cast<std::size_t>(l);
    if (!(soil.theta_res[k] < soil.theta_sat[k])) {
      out << "soil type " << soil.code << ", layer " << l << ": theta_res (" << soil.theta_res[k]
          << ") must be below theta_sat (" << soil.theta_sat[k] << ")\n";
      entryUnreadable();
    }
    if (!(soil.ksat[k] >= 0.0) || !std::isfinite(soil.ksat[k])) {
      out << "soil type " << soil.code << ", layer " << l << ": ksat is " << soil.ksat[k]
          << ", it must be a number of 0 or more\n";
      entryUnreadable();
    }
  }
}

// A value of the soil table outside its range stops the run as any control-file
// value does (17), naming the soil type, the key and the value.
void requireSoilValue(std::ostream& out, const SoilType& soil, const char* key, double value, const Bounds& bounds) {
  requireValueIn(out, "[soil_table], soil type " + std::to_string(soil.code), key, value, bounds);
}

// A value held as a float, named as it was written (its shortest text).
void requireSoilValue(std::ostream& out, const SoilType& soil, const char* key, float value, const Bounds& bounds) {
  requireSoilValue(out, soil, key, asWritten(value), bounds);
}

void requireLayerValues(std::ostream& out, const SoilType& soil, const char* key, const std::vector<double>& values,
                        const Bounds& bounds) {
  for (int l = 1; l <= soil.layerCount && static_cast<std::size_t>(l) < values.size(); ++l)
    requireSoilValue(out, soil, key, values[static_cast<std::size_t>(l)], bounds);
}

// The storage parameters both forms give: field capacity and maximum water
// content in volume per cent and the suction. (The one-line form's
// ksat_topmodel makes the layers' conductivities, which are checked as such.)
void checkStorageValues(const SoilType& soil, std::ostream& out) {
  const Bounds percent = Bounds::nonNegative().atMost(100.0);
  requireSoilValue(out, soil, "FCap", soil.FCap, percent);
  requireSoilValue(out, soil, "mSB", soil.mSB, percent);
  requireSoilValue(out, soil, "suction", soil.suction, Bounds::nonNegative());
}

// Water contents are shares of the volume.
void checkWaterContents(const SoilType& soil, std::ostream& out) {
  requireLayerValues(out, soil, "theta_sat", soil.theta_sat, Bounds::share());
  requireLayerValues(out, soil, "theta_res", soil.theta_res, Bounds::share());
}

// Inside a reader's catch-all: a value out of its range keeps its own stop (17).
void passOnValueOutOfRange() {
  try {
    throw;
  } catch (const ModelError& e) {
    if (e.code() == kErrControlFile) throw;
  } catch (...) {
  }
}

void setAvailableCapacity(SoilType& soil) { soil.availableCapacity = (soil.mSB - soil.FCap) * 0.01f; }

// One value of the block or its default; floats are read as doubles first.
double keyValueOr(SoilType& soil, const std::string& text, const std::string& key, double fallback) {
  double v = fallback;
  ReadKeyValue(soil, text, key, v);
  return v;
}

void readPerHorizonOr(SoilType& soil, const std::string& text, const std::string& key, std::vector<double>& target,
                      double fallback) {
  std::fill(target.begin(), target.end(), fallback);
  if (hasKey(text, key)) ReadHorizonValues(soil, text, key, &target, soil.horizonCount);
}

// Conductivity recession with depth: a layer whose centre lies at most 2 m
// deep takes ksat * k_recession^d, d being its centre's depth below the top
// of its horizon [m].
void applyConductivityRecession(SoilType& soil) {
  double z = 0.0;  // depth of the layer's centre below the surface [m]
  double d = 0.0;  // depth of the layer's centre below the top of its horizon [m]
  std::size_t layer = 1;
  for (int h = 1; h <= soil.horizonCount; ++h) {
    const int layers = soil.layersPerHorizon[static_cast<std::size_t>(h)];
    for (int j = 1; j <= layers; ++j, ++layer) {
      const double t = soil.thickness[layer];
      const double step = layer == 1 ? 0.0 : 0.5 * (soil.thickness[layer - 1] + t);
      z = layer == 1 ? 0.5 * t : z + step;
      d = j == 1 ? 0.5 * t : d + step;
      if (z <= kRecessionDepthLimit) soil.ksat[layer] *= std::pow(soil.k_recession[layer], d);
    }
  }
  soil.ksat[0] = soil.ksat[1];
}

// Layers of the one-line form: a 0.05 m top layer, then d - 0.05, then d;
// conductivities from ksat_topmodel falling with the depth of each centre
// down to 2 m, constant below.
void applyUniformProfile(SoilType& soil, double d) {
  const std::size_t n = static_cast<std::size_t>(soil.layerCount);
  const double top = soil.ksat_topmodel;
  soil.thickness[0] = d;
  soil.thickness[1] = kTopLayerThickness;
  if (n >= 2) soil.thickness[2] = d - kTopLayerThickness;
  for (std::size_t i = 3; i <= n; ++i) soil.thickness[i] = d;

  soil.ksat[1] = top * std::pow(soil.kReduction, 0.5 * kTopLayerThickness);
  if (n >= 2) {
    const double z = (soil.thickness[2] - kTopLayerThickness) * 0.5 + kTopLayerThickness;
    soil.ksat[2] = top * std::pow(soil.kReduction, z);
  }
  for (std::size_t i = 3; i <= n; ++i) {
    const double z = (static_cast<double>(i) - 1.5) * d;
    soil.ksat[i] = z <= kRecessionDepthLimit ? top * std::pow(soil.kReduction, z) : soil.ksat[i - 1];
  }
  soil.ksat[0] = soil.ksat[1];
}

// A layer count beyond kMaxSoilLayers is refused before anything is allocated for it.
void refuseTooManyLayers(const SoilType& soil, std::ostream& out, long long layers) {
  if (layers <= kMaxSoilLayers) return;
  out << "soil type " << soil.code << ": " << layers << " layers, more than the " << kMaxSoilLayers
      << " a soil column may have\n";
  entryUnreadable();
}

}  // namespace

bool isSoilBlockEntry(const std::string& firstLine) {
  return hasKey(firstLine, "MultipleHorizons") || hasKey(firstLine, "method") || hasKey(firstLine, "{");
}

int ReadHorizonValues(SoilType& soil, const std::string& text, const std::string& key, std::vector<double>* target,
                      int horizonCount) {
  const std::vector<std::string> values = keyValues(text, key, true);
  if (target == nullptr || horizonCount < 1) {
    soil.horizonCount = static_cast<int>(values.size());
    soil.layersPerHorizon.assign(values.size() + 1, 0);
    long long sum = 0;
    for (std::size_t h = 1; h <= values.size(); ++h) {
      soil.layersPerHorizon[h] = wholeInt(values[h - 1]);
      sum += soil.layersPerHorizon[h];
    }
    if (sum > INT_MAX) entryUnreadable();
    soil.layersPerHorizon[0] = static_cast<int>(sum);
    return static_cast<int>(sum);
  }
  std::vector<double>& t = *target;
  std::size_t layer = 1;
  double value = 0.0;
  for (int h = 1; h <= horizonCount; ++h) {
    if (static_cast<std::size_t>(h) <= values.size()) value = wholeDouble(values[static_cast<std::size_t>(h) - 1]);
    const int layers = soil.layersPerHorizon[static_cast<std::size_t>(h)];
    for (int j = 0; j < layers && layer < t.size(); ++j) t[layer++] = value;
  }
  if (t.size() > 1) t[0] = t[1];
  return static_cast<int>(layer) - 1;
}

bool ReadKeyValue(SoilType&, const std::string& text, const std::string& key, double& target) {
  if (!hasKey(text, key)) return false;
  target = wholeDouble(keyValues(text, key, false).front());
  return true;
}

void ReadGrainSizeDistribution(SoilType& soil, std::ostream& out, const std::string& text) {
  const std::string key = "GrainSizeDist";
  if (!hasKey(text, key)) return;
  const std::vector<std::string> values = keyValues(text, key, false);
  if (values.size() < 7) entryUnreadable();
  double f[7];
  double sum = 0.0;
  for (std::size_t i = 0; i < 7; ++i) {
    f[i] = wholeDouble(values[i]);
    sum += f[i];
  }
  const char* fault = nullptr;
  if (!(f[0] > 0.0))
    fault = " Grainsize distribution: fraction of sand must be > 0 \nsoil type: ";
  else if (std::any_of(f + 1, f + 7, [](double v) { return v < 0.0; }))
    fault = " Grainsize distribution: all grain size fractions must be >= 0 (sand must be >0)\nsoil type: ";
  else if (std::fabs(sum - 1.0) > 0.0001)
    fault = " Grainsize distribution: sum of all fractions (sand, silt, clay, stones1..4) must be 1.0\n soil type: ";
  if (fault != nullptr) {
    out << fault << soil.code << "\n" << text;
    entryUnreadable();
  }
  soil.sand = f[0];
  soil.silt = f[1];
  soil.clay = f[2];
  soil.stones1 = f[3];
  soil.stones2 = f[4];
  soil.stones3 = f[5];
  soil.stones4 = f[6];
}

void ReadSoilTypeLine(SoilType& soil, std::ostream& out, const std::string& line, int modelVariant) {
  try {
    const std::vector<std::string> words = nonEmptyTokens(line, kTableWordDelimiters);
    std::size_t next = 0;
    auto word = [&]() -> const std::string& {
      if (next >= words.size()) entryUnreadable();
      return words[next++];
    };
    soil.code = wholeInt(word());
    soil.name = word();
    soil.FCap = static_cast<float>(wholeDouble(word()));
    soil.mSB = static_cast<float>(wholeDouble(word()));
    soil.ksat_topmodel = static_cast<float>(wholeDouble(word()));
    soil.suction = static_cast<float>(wholeDouble(word()));
    setAvailableCapacity(soil);
    checkStorageValues(soil, out);
    if (modelVariant == 1) return;

    soil.method = wholeInt(word());
    if (soil.method != 1) {
      out << "error reading soil parameters for soil type " << soil.code
          << ": only old method 1 (van-Genuchten Parameter) is supported in Tarnu newer than 6.4." << "\n"
          << "Use the new soil type table format instead." << "\n";
      entryUnreadable();
    }
    const double thetaS = wholeDouble(word());
    const double thetaR = wholeDouble(word());
    const double a = wholeDouble(word());
    const double n = wholeDouble(word());
    const int layers = wholeInt(word());
    if (layers < 1) {
      out << "soil type " << soil.code << ": the number of layers is " << layers << ", at least 1 is needed\n";
      entryUnreadable();
    }
    refuseTooManyLayers(soil, out, layers);
    soil.layerCount = layers;
    soil.allocateLayers(layers);
    for (std::size_t l = 0; l <= static_cast<std::size_t>(layers); ++l) {
      soil.theta_sat[l] = thetaS;
      soil.theta_res[l] = thetaR;
      soil.alpha[l] = a;
      soil.Par_n[l] = n;
      soil.Par_m[l] = 1.0 - 1.0 / n;
      soil.Par_tau[l] = 0.5;
    }
    const double d = wholeDouble(word());
    soil.maxratio = wholeDouble(word());
    soil.kReduction = wholeDouble(word());
    checkWaterContents(soil, out);
    checkKernelRanges(soil, out, false);  // the layer thickness has its own rule below
    buildCheckedTables(soil, out);
    if (d < 2.0 * kTopLayerThickness) {
      out << "\nerror soil type " << soil.code << ":\nthickness of single layers (here " << d
          << " m)\nhas to be at minimum twice as thick as the\nthickness of the top layer (here " << kTopLayerThickness
          << " m)\n";
      entryUnreadable();
    }
    applyUniformProfile(soil, d);
    checkLayerValues(soil, out);
  } catch (...) {
    passOnValueOutOfRange();
    out << "soil table code " << soil.code << ": some values couldn't be read\n" << line << "\n";
    throwCode(kErrSoilLineEntry);
  }
}

void ReadSoilType(SoilType& soil, std::ostream& out, const std::string& text) {
  if (!hasKey(text, "MultipleHorizons")) {
    out << "soil table definition method unknown " << text << "\n";
    throwCode(kErrSoilBlockEntry);
  }
  try {
    const std::vector<std::string> words = nonEmptyTokens(text, kTableWordDelimiters);
    if (words.size() < 2) entryUnreadable();
    soil.code = wholeInt(words[0]);
    soil.name = words[1];
    const std::size_t brace = text.find('{');
    const std::string keys = brace == std::string::npos ? std::string() : text.substr(brace);

    soil.layerCount = ReadHorizonValues(soil, keys, "layers", nullptr, 0);
    for (int h = 1; h <= soil.horizonCount; ++h) {
      const int layers = soil.layersPerHorizon[static_cast<std::size_t>(h)];
      if (layers < 1) {
        out << "soil type " << soil.code << ": horizon " << h << " has " << layers
            << " layers, at least 1 is needed\n";
        entryUnreadable();
      }
    }
    refuseTooManyLayers(soil, out, soil.layerCount);
    soil.allocateLayers(soil.layerCount);
    const int horizons = soil.horizonCount;
    ReadHorizonValues(soil, keys, "ksat", &soil.ksat, horizons);
    ReadHorizonValues(soil, keys, "theta_sat", &soil.theta_sat, horizons);
    ReadHorizonValues(soil, keys, "theta_res", &soil.theta_res, horizons);
    ReadHorizonValues(soil, keys, "alpha", &soil.alpha, horizons);
    ReadHorizonValues(soil, keys, "Par_n", &soil.Par_n, horizons);
    ReadHorizonValues(soil, keys, "thickness", &soil.thickness, horizons);
    ReadGrainSizeDistribution(soil, out, keys);
    readPerHorizonOr(soil, keys, "Par_tau", soil.Par_tau, 0.5);
    readPerHorizonOr(soil, keys, "k_recession", soil.k_recession, 1.0);

    // Both given in mm/h, held in m/s.
    const double threshold = keyValueOr(soil, keys, "PMacroThresh", 1000.0);
    const double capacity = keyValueOr(soil, keys, "MacroCapacity", 0.0);
    requireSoilValue(out, soil, "PMacroThresh", threshold, Bounds::nonNegative());
    requireSoilValue(out, soil, "MacroCapacity", capacity, Bounds::nonNegative());
    soil.PMacroThresh = threshold / 3600000.0;
    soil.MacroCapacity = capacity / 3600000.0;
    soil.CapacityRedu = keyValueOr(soil, keys, "CapacityRedu", 1.0);
    soil.MacroDepth = keyValueOr(soil, keys, "MacroDepth", 1.0);
    soil.maxratio = keyValueOr(soil, keys, "maxratio", 1000.0);
    soil.FCap = static_cast<float>(keyValueOr(soil, keys, "FCap", 25.0));
    soil.mSB = static_cast<float>(keyValueOr(soil, keys, "mSB", 35.0));
    soil.ksat_topmodel = static_cast<float>(keyValueOr(soil, keys, "ksat_topmodel", 0.00001));
    soil.suction = static_cast<float>(keyValueOr(soil, keys, "suction", 300.0));
    setAvailableCapacity(soil);
    checkStorageValues(soil, out);
    checkWaterContents(soil, out);
    requireLayerValues(out, soil, "Par_tau", soil.Par_tau, Bounds::any());
    requireSoilValue(out, soil, "ksat_topmodel", soil.ksat_topmodel, Bounds::nonNegative().atMost(1.0));  // [m/s]
    requireSoilValue(out, soil, "CapacityRedu", soil.CapacityRedu, Bounds::share());  // per metre of depth
    requireSoilValue(out, soil, "MacroDepth", soil.MacroDepth, Bounds::nonNegative());  // [m]

    if (hasKey(keys, "Par_m")) {
      ReadHorizonValues(soil, keys, "Par_m", &soil.Par_m, horizons);
    } else {
      for (std::size_t l = 0; l < soil.Par_m.size(); ++l)
        soil.Par_m[l] = soil.Par_n[l] == 0.0 ? 0.0 : 1.0 - 1.0 / soil.Par_n[l];
    }
    checkKernelRanges(soil, out, true);
    buildCheckedTables(soil, out);
    applyConductivityRecession(soil);
    checkLayerValues(soil, out);
  } catch (...) {
    passOnValueOutOfRange();
    out << "Soil table code " << soil.code << ": some values couldn't be read\n" << text << "\n";
    throwCode(kErrSoilBlockEntry);
  }
}

}  // namespace tarnu
