#!/usr/bin/env bash
# A day of hourly inverse-distance interpolation (24 steps) on 1000 x 1000 cells
# of 100 m from 150 stations (power 2, search radius 20 km, a tenth of the values
# missing), run by tarnuvcz with every process module off and writing the grid
# of every step, side by side with 24 calls of gdal_grid on the same stations,
# extent and radius, one call per step.
#
# gdal_grid serves only as a peer for the timing: nothing in the build or the
# tests needs it. When it is not installed, only the tarnuvcz run is timed
# (on Debian it comes with the package gdal-bin).
#
#   bash bench/idw_vs_gdal_grid.sh [path/to/tarnuvcz]
#
# Default program: build-release/app/tarnuvcz, else build/app/tarnuvcz.
# TARNU_BENCH_SIDE (cells per side, default 1000) and TARNU_BENCH_STATIONS
# (default 150) change the problem; TARNU_BENCH_RUNS (default 3) the runs of
# each, of which the fastest is reported; TARNU_BENCH_DIR keeps the problem and
# the outputs in that folder (for a profile) instead of a temporary one. Prints
# the machine's load beside the figures.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${1:-}"
if [[ -z "$program" ]]; then
  for p in "$here/build-release/app/tarnuvcz" "$here/build/app/tarnuvcz"; do
    [[ -x "$p" ]] && program="$p" && break
  done
fi
[[ -x "$program" ]] || { echo "no tarnuvcz found; build it or name it as the first argument" >&2; exit 2; }
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"

side="${TARNU_BENCH_SIDE:-1000}"
stations="${TARNU_BENCH_STATIONS:-150}"
runs="${TARNU_BENCH_RUNS:-3}"
if [[ -n "${TARNU_BENCH_DIR:-}" ]]; then
  work="$TARNU_BENCH_DIR"
  rm -rf "$work" && mkdir -p "$work"
else
  work="$(mktemp -d "${TMPDIR:-/tmp}/tarnu_idw_vs_gdal_grid.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
fi

python3 - "$work" "$side" "$stations" <<'PY'
import os, random, sys

work, side, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
cell, x0, y0, nodata = 100.0, 500000.0, 5200000.0, -9999
hours = 24
os.makedirs(f"{work}/grids"); os.makedirs(f"{work}/meteo"); os.makedirs(f"{work}/out")
os.makedirs(f"{work}/csv")

def grid(name, value):
    with open(f"{work}/grids/{name}", "w") as f:
        f.write(f"ncols {side}\nnrows {side}\nxllcorner {x0:.0f}\nyllcorner {y0:.0f}\n"
                f"cellsize {cell:.0f}\nNODATA_value {nodata}\n")
        for r in range(side):
            f.write(" ".join(value(r, c) for c in range(side)) + "\n")

# Ten sub-basins in bands from north to south; terrain rising to the west.
band = max(1, side // 10)
grid("zones.asc", lambda r, c: str(min(r // band, 9) + 1))
grid("dem.asc", lambda r, c: f"{400 + 0.8 * (side - c):.1f}")
grid("landuse.asc", lambda r, c: str(1 + (r // 7 + c // 11) % 2))
grid("soil.asc", lambda r, c: "5")

rng = random.Random(2024)
extent = side * cell
xs = [x0 + rng.random() * extent for _ in range(count)]
ys = [y0 + rng.random() * extent for _ in range(count)]
values = [[None if rng.random() < 0.1 else round(rng.random() * 20.0, 2) for _ in range(count)]
          for _ in range(hours)]
with open(f"{work}/meteo/precipitation.txt", "w") as f:
    f.write("hourly precipitation at generated stations [mm/h]\n")
    f.write("YY MM DD HH " + " ".join("500" for _ in range(count)) + "\n")
    f.write("YY MM DD HH " + " ".join(f"{x:.1f}" for x in xs) + "\n")
    f.write("YY MM DD HH " + " ".join(f"{y:.1f}" for y in ys) + "\n")
    f.write("YY MM DD HH " + " ".join(f"s{i + 1}" for i in range(count)) + "\n")
    for h in range(hours):
        row = ["9999" if v is None else f"{v}" for v in values[h]]
        f.write(f"2014 5 1 {h + 1} " + " ".join(row) + "\n")
# The peer reads the valid stations of each hour from a table of points.
for h in range(hours):
    with open(f"{work}/csv/step{h + 1:02d}.csv", "w") as f:
        f.write("x,y,v\n")
        for x, y, v in zip(xs, ys, values[h]):
            if v is not None:
                f.write(f"{x:.1f},{y:.1f},{v}\n")
    with open(f"{work}/csv/step{h + 1:02d}.vrt", "w") as f:
        f.write(f'<OGRVRTDataSource><OGRVRTLayer name="step{h + 1:02d}">'
                f'<SrcDataSource>{work}/csv/step{h + 1:02d}.csv</SrcDataSource>'
                '<GeometryType>wkbPoint</GeometryType>'
                '<GeometryField encoding="PointFromColumns" x="x" y="y" z="v"/>'
                '</OGRVRTLayer></OGRVRTDataSource>\n')

off = "\n".join(f"[{s}]\n0\n60\n" for s in (
    "radiation_correction", "evapotranspiration", "snow_model", "interception_model",
    "SiltingUpModel", "unsatzon_model", "SurfaceRoutingModel", "irrigation",
    "groundwater_flow", "routing_model"))
with open(f"{work}/idw.cntrl", "w") as f:
    f.write(f"""# A day of hourly inverse-distance interpolation, every process module off.
[output_interval]
24      console interval [h]
0       interpolation warnings
0       discharge output unit
0       min_to_int_end [min]

[output_list]
0

[coordinates]
47.3    latitude
10.9    longitude
15.0    reference meridian
0.0     time shift

[model_time]
1
1
5
2014
24
1
5
2014

[zone_grid]
grids/zones.asc    sub-basins

[elevation_model]
grids/dem.asc      elevation [m]

[standard_grids]
2
grids/landuse.asc   landuse     1
grids/soil.asc      soil_types  1

[variable_grids]
1       variable grid
grids/albedo.asc albedo 0 0.2
0       write code
0       read flag: created with its default

[meteo_data_count]
1

[meteo_names]
precipitation

[precipitation]
1                          idw
meteo/precipitation.txt    station file
meteo/precipitation.txt    regression file (not read)
out/precipitation.bin      result grid
2                          write code: every step under a dated name
1.0                        scaling factor
out/precipitation.sta 2001 statistics: every sub-basin, every step
9999                       nodata of the station data
2                          idw weight
0.5                        share of idw (not read)
20000                      maximum distance [m]
0                          anisotropy slope
1                          anisotropy ratio
0                          lower limit
0                          replacement
1000                       upper limit
1000                       replacement
0                          no scenario

[precipitation_correction]
0
0.0
1.0
0.0
1.0
0.0

[landuse_table]
2
1 meadow {{ method = VariableDayCount; RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;
         JulDays = 100 140 270 320; Albedo = 0.2 0.2 0.2 0.2; rsc = 80 55 60 80;
         LAI = 1.0 4.0 3.5 1.0; Z0 = 0.02 0.1 0.1 0.02; VCF = 0.7 0.95 0.95 0.7;
         RootDepth = 0.3 0.5 0.5 0.3; AltDep = 0.025 0.025 -0.025 -0.025; }}
2 forest {{ method = VariableDayCount; RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;
         JulDays = 110 140 280 310; Albedo = 0.18 0.16 0.16 0.18; rsc = 90 50 50 90;
         LAI = 0.5 5.5 5.5 0.5; Z0 = 1.5 1.5 1.5 1.5; VCF = 0.9 0.95 0.95 0.9;
         RootDepth = 1.0 1.2 1.2 1.0; AltDep = 0.025 0.025 -0.025 -0.025; }}

[soil_table]
1
5 loam 25 35 0.00001 300 1 0.43 0.08 3.6 1.56 12 0.2 1000 0.9

{off}
[lake_model]
0

[substance_transport]
0
""")
with open(f"{work}/extent.txt", "w") as f:
    f.write(f"{x0:.0f} {x0 + extent:.0f} {y0:.0f} {y0 + extent:.0f}\n")
PY

read -r xmin xmax ymin ymax <"$work/extent.txt"
now() { date +%s.%N; }
best() { python3 -c 'import sys; print(f"{min(map(float, sys.argv[1:])):.2f}")' "$@"; }

model_times=()
for ((k = 1; k <= runs; ++k)); do
  rm -rf "$work/out" && mkdir "$work/out"
  t0=$(now)
  (cd "$work" && "$program" idw.cntrl >"$work/tarnuvcz.log" 2>&1) ||
    { echo "tarnuvcz failed; its console:" >&2; tail -20 "$work/tarnuvcz.log" >&2; exit 1; }
  model_times+=("$(python3 -c "print($(now) - $t0)")")
done
model=$(best "${model_times[@]}")
grids=$(ls "$work/out" | grep -c '^precipitation' || true)

echo "load: $(uptime | sed 's/.*load average/load average/')"
echo "problem: ${side} x ${side} cells, ${stations} stations, 24 hourly steps, power 2, radius 20 km"
echo "tarnuvcz (${OMP_NUM_THREADS:-all} threads): ${model} s for 24 steps (fastest of ${runs}; ${grids} grid files)"

if ! command -v gdal_grid >/dev/null 2>&1; then
  echo "gdal_grid is not installed: no side-by-side figure (on Debian: apt-get install gdal-bin)"
  exit 0
fi
peer_times=()
for ((k = 1; k <= runs; ++k)); do
  t0=$(now)
  for ((h = 1; h <= 24; ++h)); do
    step=$(printf 'step%02d' "$h")
    gdal_grid -q -a "invdist:power=2.0:smoothing=0.0:radius1=20000:radius2=20000:angle=0:max_points=0:min_points=1:nodata=-9999" \
      -txe "$xmin" "$xmax" -tye "$ymin" "$ymax" -outsize "$side" "$side" -ot Float32 \
      -l "$step" "$work/csv/$step.vrt" "$work/out/$step.tif"
  done
  peer_times+=("$(python3 -c "print($(now) - $t0)")")
done
peer=$(best "${peer_times[@]}")
echo "gdal_grid: ${peer} s for 24 calls (fastest of ${runs})"
python3 -c "print(f'ratio tarnuvcz / gdal_grid: {$model / $peer:.3f}')"
