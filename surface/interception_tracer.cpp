// A solute through one layer's interception storage over one step.
#include "surface/interception_tracer.h"

#include <algorithm>

#include "control/tracer_decay.h"
#include "framework/teilmodellklasse.h"

namespace tarnu {

float passInterceptionTracer(const InterceptionWater& w, const InterceptionTracerKind& kind, float& store,
                             float& flux) {
  const float in = flux;
  const bool conc = kind.evaporating;
  // The mass the storage held at the start.
  const float held = conc ? store * w.held : store;
  // The catch mixes with the storage; the gaps' share passes at the input's concentration.
  if (conc) {
    flux = in;
    store = static_cast<float>(weightedMeanOrZero(store, in, w.held, w.cover * w.input));
  } else {
    flux = in * w.through;
    store += in * w.cover * w.input;
  }
  // The overflow leaves at the storage's concentration; a load at most at maxConc.
  if (w.overflow > 0.0f) {
    const float x = w.overflow;
    if (conc) {
      flux = static_cast<float>(weightedMeanOrZero(store, flux, x, w.through));
    } else {
      const auto most = static_cast<float>(x * kind.maxConc);
      const float moved = w.full > 0.0f ? std::min(most, x / w.full * store) : std::min(most, 0.0f);
      store -= moved;
      flux += moved;
    }
  }
  if (!conc) flux = w.throughfall > 0.0f ? flux / w.throughfall : 0.0f;
  if (!kind.radioactive) return 0.0f;
  const double undecayed = conc ? static_cast<double>(store) * w.kept : static_cast<double>(store);
  const double left = decayedOverStep(held, undecayed, kind.decayFactor, kind.arrivalShare);
  store = static_cast<float>(conc ? (w.kept > 0.0f ? left / w.kept : 0.0) : left);
  return static_cast<float>(undecayed - left);
}

}  // namespace tarnu
