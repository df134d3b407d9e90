// A solute through one layer's interception storage over one step.
#pragma once

namespace tarnu {

// The water of a layer's storage over a step, as the tracer follows it.
struct InterceptionWater {
  float input = 0.0f;        // reaching the layer [mm]
  float cover = 0.0f;        // share of it the vegetation cover meets [-]
  float held = 0.0f;         // stored at the step's start [mm]
  float through = 0.0f;      // fallen through the gaps: (1 - cover) * input [mm]
  float full = 0.0f;         // stored once the catch came in, before the overflow [mm]
  float overflow = 0.0f;     // spilled beyond the capacity [mm]
  float throughfall = 0.0f;  // left for the layer below: through + overflow [mm]
  float kept = 0.0f;         // stored after the overflow, before the evaporation [mm]
};

// How a tracer is kept and whether it decays.
struct InterceptionTracerKind {
  bool evaporating = false;   // kept as a concentration, leaving with the evaporated water
  bool radioactive = false;
  double maxConc = 0.0;       // most a spilled load carries per mm of overflow [concentration]
  double decayFactor = 1.0;   // share of the tracer left after one step [-]
  double arrivalShare = 1.0;  // evenArrivalDecayShare(decayFactor) [-]
};

// The tracer of a layer's storage over a step. `store` holds at the start the
// storage's concentration (evaporating tracer) or its load [concentration *
// mm] and gets the store that the storage's evaporation then leaves as it is:
// an evaporating tracer leaves with the evaporated water at that
// concentration, a load stays. `flux` holds the concentration of the layer's
// input and gets that of its throughfall [concentration]. What the storage
// held at the start decays over the whole step, the step's catch less its
// overflow about half of it (evenly arriving); the throughfall passes at
// once. Returns what decayed [concentration * mm].
float passInterceptionTracer(const InterceptionWater& w, const InterceptionTracerKind& kind, float& store,
                             float& flux);

}  // namespace tarnu
