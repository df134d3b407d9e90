# preprocessor fixture: symbols, joins and comments
$set $root = /data/basin
$set $grids = $root//_grids
  $set $indent = 7
[zone_grid]
$grids//zones.asc   zone grid # the zone grid
value#note
    # only a comment, indented
$indent   indented symbol
path $root//x//y
a // b

last line $indent