# Small basin: every module switched off, no meteorological input.
$set $off = 0
$set $step = 60
$set $grids = grids/

[output_interval]
24      console interval [h]
1       interpolation warnings
0       discharge output unit
0       min_to_int_end [min]

[output_list]
2
3       first code
7       second code

[coordinates]
51.0    geographic latitude
13.5    geographic longitude
15.0    reference meridian
0.0     time shift

[meteo_data_count]
0       no meteorological variable

[meteo_names]

[model_time]
0       start hour
1       start day
1       start month
95      start year
23      end hour
31      end day
12      end month
99      end year

[landuse_table]
3       land-use classes: grass and spruce in one line, beech as a block
1 grass 0.25 80 80 75 70 65 60 60 60 65 70 75 80 110 140 250 300 1.0 2.0 4.0 1.5 0.02 0.03 0.10 0.04 0.6 0.7 0.9 0.7 0.2 0.3 0.4 0.3 1.2 2.5
2 spruce 0.12 120 120 110 100 90 85 85 85 90 100 110 120 60 80 120 150 1.0 1.0 1.0 1.0 0.8 0.8 0.8 0.8 0.9 0.9 0.9 0.9 11 11 11 11 1.0 1.0
3 beech { method = VariableDayCount; RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;
         JulDays = 1 110 300 366; Albedo = 0.2 0.2 0.2 0.2; rsc = 90 50 50 90; LAI = 0.5 5 5 0.5;
         Z0 = 1 1 1 1; VCF = 0.9 0.9 0.9 0.9; RootDepth = 1.2 1.2 1.2 1.2; AltDep = 0 0 0 0; }

[soil_table]
2       soil types: loam in one line, sand in two horizons
5 loam 25 35 0.00001 300 1 0.43 0.08 3.6 1.56 12 0.2 1000 0.9
6 sand { method = MultipleHorizons; layers = 4 8; ksat_topmodel = 2e-5;
         ksat = 1e-4 5e-5; theta_sat = 0.41 0.38; theta_res = 0.05 0.04;
         alpha = 7.5 6.0; Par_n = 1.89 2.1; thickness = 0.1 0.2; }

[zone_grid]
$grids//zones.asc    zone grid

[elevation_model]
$grids//dem.asc      elevation model

[standard_grids]
2
$grids//landuse.asc   landuse   1
$grids//soil.asc      soil_types 1  periodicity = 2 D 1

[variable_grids]
1       variable grid: the albedo, made by the land-use table each day
$grids//albedo.asc albedo 0 0.2
0       write code: not written
0       read flag: created with its default

[precipitation_correction]
0       do_it: 1 corrects precipitation for wind and temperature
0.0     threshold temperature [degC]
1.0     rain constant
0.0     rain slope [1/(m/s)]
1.0     snow constant
0.0     snow slope [1/(m/s)]

[radiation_correction]
$off    active
$step   time step [min]

[evapotranspiration]
$off
$step

[snow_model]
$off
$step

[interception_model]
$off
$step

[SiltingUpModel]
$off
$step

[unsatzon_model]
$off
$step

[SurfaceRoutingModel]
$off
$step

[irrigation]
$off
$step

[groundwater_flow]
$off
$step

[routing_model]
$off
$step

[lake_model]
0

[substance_transport]
0       number of tracers
