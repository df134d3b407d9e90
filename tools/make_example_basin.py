#!/usr/bin/env python3
"""Generates the example basin of examples/: a mountain valley on a 100 m raster
with its sub-basins, land use and soils, and one month of hourly data at eight
stations (temperature, precipitation, air humidity, wind speed, global radiation,
sunshine duration) with a temperature regression table.

Standard library only, and deterministic: the same files on every run.

    python3 tools/make_example_basin.py [target folder, default examples/]

The terrain is built from a valley profile, side slopes, four tributary valleys
and smooth noise inside an irregular divide; its pits are filled, and the
sub-basins are the areas draining to six gauges found along the D8 flow paths.
For the control file with every module it also writes a zone grid with a seventh,
glacier sub-basin at the head of the main valley, the glacier grid, the irrigation
types of the meadows and the grids of two aquifer layers.
"""
import heapq
import math
import os
import random
import sys

NCOLS, NROWS, CELL = 240, 170, 100.0          # raster [cells], cell size [m]
XLL, YLL = 612000.0, 5241000.0                # lower-left corner [m]
NODATA = -9999
LATITUDE, LONGITUDE = 47.3, 10.9              # [deg] of the basin's centre
YEAR, MONTH, DAYS = 2014, 5, 31               # one month of hourly data
RNG = random.Random(20140501)


# ---------------------------------------------------------------- terrain

def smooth_noise(spacing, amplitude, seed):
    """Bilinear value noise on a lattice of `spacing` cells, as a function of (col, row)."""
    rng = random.Random(seed)
    nx, ny = NCOLS // spacing + 2, NROWS // spacing + 2
    lattice = [[rng.uniform(-1.0, 1.0) for _ in range(nx + 1)] for _ in range(ny + 1)]

    def at(c, r):
        gx, gy = c / spacing, r / spacing
        i, j = int(gx), int(gy)
        fx, fy = gx - i, gy - j
        fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
        top = lattice[j][i] * (1 - fx) + lattice[j][i + 1] * fx
        bottom = lattice[j + 1][i] * (1 - fx) + lattice[j + 1][i + 1] * fx
        return amplitude * (top * (1 - fy) + bottom * fy)
    return at


def river_row(c):
    """Row of the main river's centre line in column c (rows count from the north)."""
    return 90.0 + 9.0 * math.sin(c / 33.0) - 0.06 * (c - 120.0)


def valley_floor(c):
    """Elevation of the main valley floor [m]: about 1180 m at the head, 650 m at the outlet."""
    if c >= 228:
        return 650.0 - 1.5 * (c - 228)
    return 650.0 + 530.0 * ((228.0 - c) / 220.0) ** 1.5


# Tributaries: junction column on the river, direction (degrees from east,
# counter-clockwise, rows growing southwards), length [cells], width [cells].
TRIBUTARIES = [(62, 95.0, 55, 7.0), (118, -80.0, 60, 8.0), (150, 70.0, 50, 6.0), (196, -100.0, 45, 6.0)]


def divide_radius(theta):
    return 1.0 + 0.09 * math.sin(3 * theta + 0.7) + 0.05 * math.sin(5 * theta + 2.1) + 0.03 * math.sin(8 * theta)


def build_dem():
    coarse = smooth_noise(22, 70.0, 1)
    fine = smooth_noise(7, 18.0, 2)
    cx, cy, ax, by = 118.0, 88.0, 116.0, 74.0
    dem = [[0.0] * NCOLS for _ in range(NROWS)]
    for r in range(NROWS):
        for c in range(NCOLS):
            d = abs(r - river_row(c)) * CELL                 # across the valley [m]
            side = 640.0 * (1.0 - math.exp(-d / 2600.0))
            for jc, angle, length, width in TRIBUTARIES:
                jr = river_row(jc)
                ux, uy = math.cos(math.radians(angle)), -math.sin(math.radians(angle))
                s = (c - jc) * ux + (r - jr) * uy             # along the tributary [cells]
                t = abs(-(c - jc) * uy + (r - jr) * ux)       # across it [cells]
                if 0.0 < s < length:
                    cut = 0.6 * math.exp(-(t / width) ** 2) * (1.0 - s / length) ** 0.7
                    side *= 1.0 - cut
            theta = math.atan2((r - cy) / by, (c - cx) / ax)
            rho = math.hypot((c - cx) / ax, (r - cy) / by) / divide_radius(theta)
            # A crest along the divide; beyond it the land falls away from the basin.
            if rho <= 1.0:
                shape = 1.0 + 0.25 * math.exp(-((rho - 1.0) / 0.18) ** 2)
            else:
                shape = 1.25 * math.exp(-((rho - 1.0) / 0.12) ** 2)
            roughness = 0.3 + 0.7 * min(1.0, side / 250.0)
            dem[r][c] = valley_floor(c) + side * shape + roughness * (coarse(c, r) + fine(c, r))
    return dem


NEIGHBOURS = [(-1, -1), (-1, 0), (-1, 1), (0, -1), (0, 1), (1, -1), (1, 0), (1, 1)]


def fill_pits(dem):
    """Priority flood from the raster's border: every cell then drains to the border."""
    filled = [row[:] for row in dem]
    done = [[False] * NCOLS for _ in range(NROWS)]
    heap = []
    for r in range(NROWS):
        for c in range(NCOLS):
            if r in (0, NROWS - 1) or c in (0, NCOLS - 1):
                heapq.heappush(heap, (filled[r][c], r, c))
                done[r][c] = True
    while heap:
        z, r, c = heapq.heappop(heap)
        for dr, dc in NEIGHBOURS:
            rr, cc = r + dr, c + dc
            if 0 <= rr < NROWS and 0 <= cc < NCOLS and not done[rr][cc]:
                done[rr][cc] = True
                filled[rr][cc] = max(filled[rr][cc], z + 0.01)
                heapq.heappush(heap, (filled[rr][cc], rr, cc))
    return filled


def flow_directions(dem):
    """D8: the neighbour of steepest descent, None on the border's outflow cells."""
    down = [[None] * NCOLS for _ in range(NROWS)]
    for r in range(NROWS):
        for c in range(NCOLS):
            best, target = 0.0, None
            for dr, dc in NEIGHBOURS:
                rr, cc = r + dr, c + dc
                if 0 <= rr < NROWS and 0 <= cc < NCOLS:
                    drop = (dem[r][c] - dem[rr][cc]) / math.hypot(dr, dc)
                    if drop > best:
                        best, target = drop, (rr, cc)
            down[r][c] = target
    return down


def accumulation(dem, down):
    acc = [[1] * NCOLS for _ in range(NROWS)]
    for _, r, c in sorted(((dem[r][c], r, c) for r in range(NROWS) for c in range(NCOLS)), reverse=True):
        if down[r][c] is not None:
            rr, cc = down[r][c]
            acc[rr][cc] += acc[r][c]
    return acc


def upstream_map(down):
    up = {}
    for r in range(NROWS):
        for c in range(NCOLS):
            if down[r][c] is not None:
                up.setdefault(down[r][c], []).append((r, c))
    return up


def delineate(dem, down, acc):
    """Basin of the outlet and six nested sub-basins: three gauges on the main
    river, two at the mouths of the largest tributaries, and the outlet."""
    up = upstream_map(down)
    outlet = max(((r, 226) for r in range(NROWS)), key=lambda p: acc[p[0]][p[1]])
    # The main river: from the outlet always to the upstream cell with the largest area.
    main = [outlet]
    while up.get(main[-1]):
        main.append(max(up[main[-1]], key=lambda p: acc[p[0]][p[1]]))
    on_main = set(main)
    # Tributaries joining the main river, largest first.
    mouths = []
    for cell in main:
        for u in up.get(cell, []):
            if u not in on_main:
                mouths.append(u)
    mouths.sort(key=lambda p: -acc[p[0]][p[1]])
    tributary_gauges = mouths[:2]
    on_column = lambda col: min(main, key=lambda p: abs(p[1] - col))
    gauges = {on_column(75): 0, on_column(145): 0, on_column(200): 0, outlet: 0}
    for g in tributary_gauges:
        gauges[g] = 0
    # Codes 1..6 from upstream to downstream, by flow distance to the outlet.
    def distance(cell):
        n = 0
        while cell != outlet:
            cell = down[cell[0]][cell[1]]
            n += 1
        return n
    for code, g in enumerate(sorted(gauges, key=lambda g: -distance(g)), start=1):
        gauges[g] = code
    zones = [[NODATA] * NCOLS for _ in range(NROWS)]
    stack = [(outlet, gauges[outlet])]
    while stack:
        (r, c), code = stack.pop()
        code = gauges.get((r, c), code)
        zones[r][c] = code
        for u in up.get((r, c), []):
            stack.append((u, code))
    return zones, gauges, main


def slope_degrees(dem, r, c):
    r0, r1 = max(r - 1, 0), min(r + 1, NROWS - 1)
    c0, c1 = max(c - 1, 0), min(c + 1, NCOLS - 1)
    dzdx = (dem[r][c1] - dem[r][c0]) / ((c1 - c0) * CELL)
    dzdy = (dem[r1][c] - dem[r0][c]) / ((r1 - r0) * CELL)
    return math.degrees(math.atan(math.hypot(dzdx, dzdy)))


# Land-use codes of [landuse_table] and soil codes of [soil_table].
SETTLEMENT, MEADOW, DECIDUOUS, CONIFEROUS, ALPINE, ROCK = 1, 2, 3, 4, 5, 6
ALLUVIAL, BROWN_EARTH, SILTY_LOAM, RANKER = 11, 12, 13, 14


def land_use_and_soil(dem, zones, main):
    patch = smooth_noise(9, 1.0, 3)
    river = set(main)
    near = [[99] * NCOLS for _ in range(NROWS)]      # distance to the main river [cells]
    for r, c in river:
        for dr in range(-8, 9):
            rr = r + dr
            if 0 <= rr < NROWS:
                near[rr][c] = min(near[rr][c], abs(dr))
    landuse = [[NODATA] * NCOLS for _ in range(NROWS)]
    soil = [[NODATA] * NCOLS for _ in range(NROWS)]
    for r in range(NROWS):
        for c in range(NCOLS):
            if zones[r][c] == NODATA:
                continue
            z, s, p = dem[r][c], slope_degrees(dem, r, c), patch(c, r)
            floor = near[r][c] <= 5 and s < 12.0
            treeline = 1480.0 + 60.0 * p
            if floor and z < 900.0 and p > 0.35:
                lu = SETTLEMENT                           # villages on the lower valley floor
            elif floor or (z < 1000.0 and s < 14.0 and p > -0.4):
                lu = MEADOW
            elif z > treeline + 100.0 and s > 20.0:
                lu = ROCK
            elif z > treeline:
                lu = ALPINE
            elif z < 1150.0 + 120.0 * p:
                lu = DECIDUOUS
            else:
                lu = CONIFEROUS
            landuse[r][c] = lu
            if floor:
                soil[r][c] = ALLUVIAL
            elif s > 24.0 or lu in (ROCK, ALPINE):
                soil[r][c] = RANKER
            elif s < 12.0:
                soil[r][c] = SILTY_LOAM
            else:
                soil[r][c] = BROWN_EARTH
    return landuse, soil


def write_ascii_grid(path, grid, fmt, nodata=NODATA):
    """A grid of the given no-data value; with another than the model's, the program reads its
    no-data cells as no-data even inside the basin instead of filling them from their neighbours."""
    with open(path, "w", newline="\n") as f:
        f.write(f"ncols {NCOLS}\nnrows {NROWS}\nxllcorner {XLL:.0f}\nyllcorner {YLL:.0f}\n"
                f"cellsize {CELL:.0f}\nNODATA_value {nodata}\n")
        for row in grid:
            f.write(" ".join(str(nodata) if v == NODATA else fmt % v for v in row) + "\n")


# ---------------------------------------------------------------- stations

# Name, column, row (rows from the north). The last one stands below the outlet, outside the basin.
STATION_SITES = [("Lower_Valley", 212, None), ("Mill_Bridge", 150, None), ("Upper_Valley", 70, None),
                 ("Head_Pass", 14, 96), ("North_Alp", 120, 30), ("South_Ridge", 168, 152),
                 ("Forest_Camp", 96, 122), ("East_Plain", 236, None)]


def place_stations(dem):
    stations = []
    for name, c, r in STATION_SITES:
        if r is None:
            r = int(round(river_row(c))) + 2               # beside the river, on the valley floor
        z = round(dem[r][c])
        x = XLL + (c + 0.5) * CELL
        y = YLL + (NROWS - r - 0.5) * CELL
        stations.append({"name": name, "x": x, "y": y, "z": z})
    return stations


# Weather of each day: mean temperature at 700 m [degC], relative sunshine [-],
# precipitation at 700 m [mm/day], kind of precipitation, wind at 700 m [m/s].
# Days 7-13 are the wet spell (a slow front, snow on the ridges on day 8 and 9),
# days 16-27 the dry spell (a high with clear nights and warm afternoons).
REGIME = [
    (11.0, 0.60, 0.0, "dry", 2.5), (12.5, 0.70, 0.0, "dry", 2.0), (13.0, 0.50, 5.0, "showers", 2.5),
    (11.0, 0.30, 8.0, "showers", 3.0), (10.0, 0.40, 3.0, "showers", 3.0), (9.0, 0.20, 9.0, "front", 4.5),
    (7.0, 0.05, 16.0, "front", 6.0), (4.0, 0.00, 26.0, "front", 6.5), (3.5, 0.05, 20.0, "front", 5.5),
    (5.0, 0.10, 12.0, "front", 4.5), (6.5, 0.15, 9.0, "front", 4.0), (7.0, 0.05, 14.0, "front", 5.0),
    (6.0, 0.00, 18.0, "front", 5.5), (8.0, 0.25, 6.0, "showers", 3.5), (9.5, 0.50, 1.0, "showers", 3.0),
    (10.5, 0.85, 0.0, "dry", 2.0), (12.0, 0.90, 0.0, "dry", 1.8), (13.0, 0.90, 0.0, "dry", 1.6),
    (14.0, 0.95, 0.0, "dry", 1.5), (15.0, 0.95, 0.0, "dry", 1.5), (15.5, 0.90, 0.0, "dry", 1.8),
    (16.5, 0.90, 0.0, "dry", 1.6), (17.0, 0.95, 0.0, "dry", 1.5), (17.5, 0.90, 0.0, "dry", 1.5),
    (18.5, 0.85, 0.0, "dry", 1.7), (19.0, 0.85, 0.0, "dry", 1.8), (19.5, 0.80, 0.0, "dry", 2.0),
    (19.0, 0.60, 9.0, "storms", 2.5), (16.0, 0.45, 16.0, "storms", 3.5), (14.0, 0.40, 5.0, "showers", 3.0),
    (14.5, 0.65, 0.0, "dry", 2.5),
]


def solar_elevation(day_of_year, hour_mid):
    """Sun elevation [rad] at the clock time hour_mid (UTC+1) of the day."""
    decl = math.radians(23.45) * math.sin(2 * math.pi * (284 + day_of_year) / 365.0)
    solar_hour = hour_mid + (LONGITUDE - 15.0) / 15.0
    omega = math.radians(15.0 * (solar_hour - 12.0))
    lat = math.radians(LATITUDE)
    return math.asin(math.sin(lat) * math.sin(decl) + math.cos(lat) * math.cos(decl) * math.cos(omega))


def hourly_weather(stations):
    """Rows of (year, month, day, hour) and per variable the values of every station."""
    n = len(stations)
    rows, series = [], {v: [] for v in ("temperature", "precipitation", "air_humidity", "wind_speed",
                                        "global_radiation", "sunshine_duration")}
    t_noise = [0.0] * n
    day_offset = sum([31, 28, 31, 30][:MONTH - 1])
    for day in range(1, DAYS + 1):
        tm, sun, rain, kind, wind = REGIME[day - 1]
        # Where and when it rains this day: frontal rain over many hours, showers and
        # storms in the afternoon at some of the stations only.
        weights = [RNG.expovariate(1.0) for _ in range(24)]
        if kind == "front":
            wet_hours = set(RNG.sample(range(24), 19))
        elif kind in ("showers", "storms"):
            start = RNG.randint(13, 16)
            wet_hours = set(range(start, start + (3 if kind == "showers" else 2)))
        else:
            wet_hours = set()
        hit = [kind == "front" or RNG.random() < (0.65 if kind == "showers" else 0.55) for _ in range(n)]
        station_factor = [RNG.lognormvariate(0.0, 0.18) for _ in range(n)]
        wet_weight = sum(weights[h] for h in wet_hours) or 1.0
        for hour in range(1, 25):
            h = hour - 1                                    # the hour ending at `hour`
            rows.append((YEAR, MONTH, day, hour))
            elevation = solar_elevation(day_offset + day, h + 0.5)
            raining = h in wet_hours
            diurnal = math.cos(2 * math.pi * (h + 0.5 - 15.0) / 24.0)     # +1 at 15 h, -1 at 3 h
            values = {v: [] for v in series}
            for i, st in enumerate(stations):
                z = st["z"]
                height = min(1.0, max(0.0, (z - 700.0) / 900.0))
                # Temperature: a lapse rate of 0.6 K per 100 m, a diurnal range growing with the
                # sunshine and smaller on the ridges, cold air pooling in the valley on clear nights.
                amplitude = (1.5 + 5.5 * sun) * (1.0 - 0.35 * height)
                t = tm - 0.0062 * (z - 700.0) + amplitude * diurnal
                if diurnal < 0.0 and sun > 0.6:
                    t -= 2.5 * (sun - 0.6) / 0.4 * (1.0 - height) * (-diurnal)
                t_noise[i] = 0.8 * t_noise[i] + RNG.gauss(0.0, 0.35)
                t += t_noise[i]
                # Precipitation: more on the heights, patchy in showers, heavy in storms.
                p = 0.0
                if raining and hit[i]:
                    p = rain * weights[h] / wet_weight * station_factor[i] * (1.0 + 0.0006 * (z - 700.0))
                    if kind == "storms":
                        p *= 1.6
                # Sunshine and radiation: none at night, little while it rains.
                if elevation > 0.02:
                    s = 0.0 if p > 0.2 else min(1.0, max(0.0, sun + RNG.uniform(-0.3, 0.3)))
                    clear = 1367.0 * math.sin(elevation) * (0.70 ** (1.0 / math.sin(elevation)) + 0.10)
                    g = clear * (0.25 + 0.75 * s)
                else:
                    s, g = 0.0, 0.0
                # Relative humidity [1/1]: low on sunny afternoons, near saturation in rain.
                base = {"front": 0.92, "showers": 0.78, "storms": 0.72, "dry": 0.62}[kind]
                rh = base - 0.22 * sun * diurnal + RNG.uniform(-0.04, 0.04)
                if p > 0.0:
                    rh = max(rh, 0.95)
                rh = min(1.0, max(0.18, rh))
                # Wind [m/s]: stronger on the ridges and with the front, valley wind in the afternoon.
                u = wind * (1.0 + 0.8 * height) + 1.2 * sun * max(0.0, diurnal) + RNG.uniform(-0.6, 0.6)
                u = max(0.2, u)
                values["temperature"].append(round(t, 1))
                values["precipitation"].append(round(p, 1))
                values["air_humidity"].append(round(rh, 2))
                values["wind_speed"].append(round(u, 1))
                values["global_radiation"].append(round(g))
                values["sunshine_duration"].append(round(s, 2))
            for v in series:
                series[v].append(values[v])
    return rows, series


UNITS = {"temperature": "air temperature [degC]", "precipitation": "precipitation [mm/h]",
         "air_humidity": "relative air humidity [1/1]", "wind_speed": "wind speed [m/s]",
         "global_radiation": "global radiation [Wh/m2 per hour]",
         "sunshine_duration": "relative sunshine duration [1/1]"}


def write_station_file(path, variable, stations, rows, values):
    with open(path, "w", newline="\n") as f:
        f.write(f"{UNITS[variable]}, hourly, stamped at the end of the hour (UTC+1), example basin\n")
        f.write("YY MM DD HH " + " ".join(str(s["z"]) for s in stations) + "\n")
        f.write("YY MM DD HH " + " ".join(f"{s['x']:.0f}" for s in stations) + "\n")
        f.write("YY MM DD HH " + " ".join(f"{s['y']:.0f}" for s in stations) + "\n")
        f.write("YY MM DD HH " + " ".join(s["name"] for s in stations) + "\n")
        for (y, m, d, h), vals in zip(rows, values):
            f.write(f"{y} {m} {d} {h} " + " ".join(f"{v:g}" for v in vals) + "\n")


def least_squares(points):
    """Intercept and slope of the line through (z, value) points."""
    n = len(points)
    sz = sum(p[0] for p in points)
    sv = sum(p[1] for p in points)
    szz = sum(p[0] * p[0] for p in points)
    szv = sum(p[0] * p[1] for p in points)
    b = (n * szv - sz * sv) / (n * szz - sz * sz)
    return (sv - b * sz) / n, b


TEMPERATURE_BREAK = 1000.0  # [m] elevation where the two regression bands meet


def write_temperature_regression(path, stations, rows, values):
    """Hourly elevation regression of the temperature: one band below and one above
    1000 m, fitted to the stations of each side (three or more each)."""
    below = [i for i, s in enumerate(stations) if s["z"] <= TEMPERATURE_BREAK]
    above = [i for i, s in enumerate(stations) if s["z"] > TEMPERATURE_BREAK]
    with open(path, "w", newline="\n") as f:
        f.write("jr mo dd hh a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy\n")
        for (y, m, d, h), vals in zip(rows, values):
            a1, b1 = least_squares([(stations[i]["z"], vals[i]) for i in below])
            a3, b3 = least_squares([(stations[i]["z"], vals[i]) for i in above])
            hb = TEMPERATURE_BREAK
            # No band in between: band 2 is band 1, both limits at the break; no horizontal trend.
            f.write(f"{y} {m} {d} {h} {a1:.4f} {b1:.6f} {hb:.0f} {a1:.4f} {b1:.6f} {hb:.0f} "
                    f"{a3:.4f} {b3:.6f} -10000 0 0\n")


# ---------------------------------------------------------------- the full basin

GLACIER_ZONE = 7               # the head of the main valley above GLACIER_LINE, carved out of sub-basin 2
GLACIER_LINE, FIRN_LINE = 1700.0, 1780.0   # [m]
IRRIGATION_LINE = 900.0        # [m] meadows below it are irrigated
FREE_CELL = -99999             # no-data of the boundary grids, kept as no-data inside the basin


RIVER_AREA = 150               # [cells] draining into a cell that carries a river
FLOW_SPEED = 0.8               # [m/s] of the water on its way to the sub-basin's gauge


def glacier_gauge(zones, down, acc):
    """The glacier sub-basin's outlet: its cell of the largest drained area."""
    cells = [(acc[r][c], (r, c)) for r in range(NROWS) for c in range(NCOLS) if zones[r][c] == GLACIER_ZONE]
    return {max(cells)[1]: GLACIER_ZONE}


def flow_seconds(down, zones, gauges):
    """Travel time of every basin cell to the gauge of its sub-basin along the D8 paths [s]."""
    gauge_of = {code: cell for cell, code in gauges.items()}
    seconds = [[NODATA] * NCOLS for _ in range(NROWS)]
    for r in range(NROWS):
        for c in range(NCOLS):
            if zones[r][c] == NODATA:
                continue
            target, cell, metres = gauge_of[zones[r][c]], (r, c), 0.0
            while cell != target and down[cell[0]][cell[1]] is not None:
                nxt = down[cell[0]][cell[1]]
                metres += CELL * math.hypot(nxt[0] - cell[0], nxt[1] - cell[1])
                if zones[nxt[0]][nxt[1]] != zones[r][c]:
                    break
                cell = nxt
            seconds[r][c] = metres / FLOW_SPEED
    return seconds


def full_basin_grids(dem, zones, landuse, soil, gauges, down, acc):
    """The grids that the control file with every module adds: a glacier sub-basin, the
    irrigated meadows, the river network, the travel times and two aquifer layers whose
    head is held at the outlet."""
    outlet = next(cell for cell, code in gauges.items() if code == 6)
    inside = lambda r, c: zones[r][c] != NODATA
    full_zones = [[GLACIER_ZONE if zones[r][c] == 2 and dem[r][c] > GLACIER_LINE else zones[r][c]
                   for c in range(NCOLS)] for r in range(NROWS)]
    ice_firn = [[(2 if dem[r][c] > FIRN_LINE else 1) if full_zones[r][c] == GLACIER_ZONE else NODATA
                 for c in range(NCOLS)] for r in range(NROWS)]
    # Irrigation types: 1 sprinklers fed by the river on the meadows of the tributaries and
    # the upper valley, 2 wells on those of the lower valley (sub-basins 5 and 6); 0 elsewhere.
    irrigation = [[NODATA if not inside(r, c) else
                   (2 if zones[r][c] in (5, 6) else 1)
                   if landuse[r][c] == MEADOW and dem[r][c] < IRRIGATION_LINE else 0
                   for c in range(NCOLS)] for r in range(NROWS)]
    constant = lambda value: [[value if inside(r, c) else NODATA for c in range(NCOLS)] for r in range(NROWS)]
    # Rivers where 1.5 km2 or more drain into a cell: deeper and wider downstream, linked to
    # the sub-basin whose routing element carries them, their bed sealed by a colmation layer.
    river = lambda r, c: inside(r, c) and acc[r][c] >= RIVER_AREA
    on_river = lambda value: [[(value(r, c) if river(r, c) else 0) if inside(r, c) else NODATA
                               for c in range(NCOLS)] for r in range(NROWS)]
    grids = {
        "zones_full.asc": (full_zones, "%d"),
        "river_depth.asc": (on_river(lambda r, c: 0.5 + 0.4 * math.log10(acc[r][c] / RIVER_AREA)), "%.2f"),
        "river_width.asc": (on_river(lambda r, c: 2.0 + 10.0 * math.sqrt(acc[r][c] / 27000.0)), "%.1f"),
        "river_links.asc": (on_river(lambda r, c: full_zones[r][c]), "%d"),
        "kolmation.asc": (on_river(lambda r, c: 1e-6), "%g"),
        "flow_times.asc": (flow_seconds(down, full_zones, {**gauges, **glacier_gauge(full_zones, down, acc)}), "%.0f"),
        "surface_storage.asc": (constant(0), "%g"),
        "ice_firn.asc": (ice_firn, "%d", FREE_CELL),
        "irrigation_codes.asc": (irrigation, "%d"),
        "max_pumping.asc": (constant(0.5), "%g"),
        # The tracer's concentration in the rain [mg/l].
        "tracer_rain.asc": (constant(1.0), "%g"),
    }
    # Aquifers: the upper layer gravel under the alluvial soils of the valley floors and
    # weathered rock on the slopes, over 30 m of fractured rock, leaking through 1e-8 per second.
    gravel = lambda r, c: soil[r][c] == ALLUVIAL
    upper = lambda on_gravel, on_rock: [[(on_gravel if gravel(r, c) else on_rock) if inside(r, c) else NODATA
                                         for c in range(NCOLS)] for r in range(NROWS)]
    grids["aquifer_thickness_1.asc"] = (upper(15.0, 8.0), "%g")
    grids["aquifer_thickness_2.asc"] = (constant(30.0), "%g")
    grids["gw_k_1.asc"] = (upper(2e-4, 2e-6), "%g")
    grids["gw_k_2.asc"] = (constant(1e-7), "%g")
    grids["gw_storage_coeff_1.asc"] = (upper(0.15, 0.05), "%g")
    grids["gw_storage_coeff_2.asc"] = (constant(0.001), "%g")
    grids["gw_kolmation_1.asc"] = (constant(1e-8), "%g")
    # No-data marks the free cells of these two: no fixed inflow anywhere, and the head
    # held 2 m below the surface at the outlet, in both layers.
    grids["gw_no_flux.asc"] = ([[NODATA] * NCOLS for _ in range(NROWS)], "%g", FREE_CELL)
    fixed = [[NODATA] * NCOLS for _ in range(NROWS)]
    fixed[outlet[0]][outlet[1]] = dem[outlet[0]][outlet[1]] - 2.0
    grids["gw_fixed_head.asc"] = (fixed, "%.1f", FREE_CELL)
    return grids


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "examples")
    grids, meteo = os.path.join(target, "grids"), os.path.join(target, "meteo")
    os.makedirs(grids, exist_ok=True)
    os.makedirs(meteo, exist_ok=True)

    dem = fill_pits(build_dem())
    down = flow_directions(dem)
    acc = accumulation(dem, down)
    zones, gauges, main_river = delineate(dem, down, acc)
    landuse, soil = land_use_and_soil(dem, zones, main_river)
    basin_dem = [[dem[r][c] if zones[r][c] != NODATA else NODATA for c in range(NCOLS)] for r in range(NROWS)]
    write_ascii_grid(os.path.join(grids, "zones.asc"), zones, "%d")
    write_ascii_grid(os.path.join(grids, "dem.asc"), basin_dem, "%.1f")
    write_ascii_grid(os.path.join(grids, "landuse.asc"), landuse, "%d")
    write_ascii_grid(os.path.join(grids, "soil.asc"), soil, "%d")
    for name, (grid, fmt, *nodata) in full_basin_grids(dem, zones, landuse, soil, gauges, down, acc).items():
        write_ascii_grid(os.path.join(grids, name), grid, fmt, *nodata)

    stations = place_stations(dem)
    rows, series = hourly_weather(stations)
    for variable, values in series.items():
        write_station_file(os.path.join(meteo, variable + ".txt"), variable, stations, rows, values)
    write_temperature_regression(os.path.join(meteo, "temperature_regression.txt"), stations, rows,
                                 series["temperature"])

    cells = [v for row in zones for v in row if v != NODATA]
    heights = [v for row in basin_dem for v in row if v != NODATA]
    print(f"{len(cells)} basin cells, elevation {min(heights):.0f} to {max(heights):.0f} m")
    for g, code in sorted(gauges.items(), key=lambda item: item[1]):
        print(f"sub-basin {code}: gauge at row {g[0] + 1}, column {g[1] + 1}, {cells.count(code)} cells")
    for s in stations:
        print(f"station {s['name']}: {s['z']} m")


if __name__ == "__main__":
    main()
