#!/bin/sh
# The longest stretch the real window stops answering on large canvases: the program on a
# private virtual display with the software GL renderer (llvmpipe), this build and a baseline
# in turn, RUNS times, on the same cores. A helper (bench/window/canvas_frames.cpp) starts the
# program, steps the pointer between two menu titles every 20 ms so a window that answers
# draws again and again, and reports for each step the longest gap between two drawings seen
# by the Damage extension: the longest time the main thread was away from its event wait.
#
# Rows (milliseconds, the longest of the runs and the middle one):
#   reopen 16384^2      a saved 16384^2 canvas opened (its whole composite filled in)
#   stroke 16384^2 1/2  the first two strokes on it, zoomed to fit
#   open two            a 10-layer 4096^2 document and an 8000^2 one opened together
#   tab to 10 layers    a click on the first tab (its canvas composited again)
#   hide a layer        the top layer's eye clicked (every tile composited again)
#   tab to 8000^2       a click on the second tab
#   open 30-layer PSD   a 30-layer 4096^2 PSD opened
#   open 26 layers      a 26-layer 5700x3800 painting and an 8000^2 one opened together
#   tab to 26 layers    a click on the first tab, the 26-layer painting (its canvas composited again)
#   tab back to 8000^2  a click on the second tab
#   create 16384^2      New's Create at 16384^2 from the Home screen (its canvas made and filled in)
#   stroke new 16384^2  the first two strokes on it, the offer to record a timelapse declined
#   image size          Image Size of a 4096^2 painting to 8000 wide
#   gaussian r=50       Gaussian Blur at radius 50 applied to the 8000^2 painting
#   canvas size         Canvas Size of it to 8400 wide
#   gaussian cancel     Gaussian Blur's dialog on it at radius 50 given up with Escape
#   open layer effects  the Layer Effects editor opened on the upper layer of an 8000^2 painting
#   add drop shadow     a Drop Shadow added in it (its first render)
#   shadow size 1/2/3   the Drop Shadow's Size set three times
#   timelapse stroke    two strokes on an 8192^2 canvas while a timelapse records
#   smudge all 1/2      the first two Blend strokes with Sample All Layers on a reopened
#                       16384^2 canvas, its composite still filling in
# BENCH_DISPLAY picks the virtual display's number; BENCH_ONLY, a list of the watches' first
# words (reopen, open, psd, tabs, create, dialogs, shadow, timelapse, smudge), runs only those.
#
# 1 Jan, 15 cores shared with seven other sessions (load 17-23), both builds on cores 0-7,
# 2 runs (the second figure is the lower run); baseline: the composite's tiles a frame set by
# a budget learned from the time the calls recording them took; this: each batch of tiles
# waited for, so the renderer's own work counts, none started that would end past 35 ms,
# the tiles the view shows first:
#   longest gap (ms)         baseline max/min       this max/min
#   reopen 16384^2               158 /     86       111 /     83
#   stroke 16384^2 1             135 /     60        89 /     56
#   stroke 16384^2 2             120 /    101       212 /     98
#   open two                     180 /    141       155 /    135
#   tab to 10 layers             242 /     82        88 /     87
#   hide a layer                 107 /     65        56 /     44
#   tab to 8000^2                104 /     32        25 /     23
#   open 30-layer PSD            423 /    188       268 /    233
# On this machine the baseline's stretches were tenths of a second, not the seconds seen on
# a machine with fewer cores for the renderer. Timed inside the frame (30-layer PSD): the
# composite 45-78 ms a frame with a 40 ms slice before no batch could overrun it, the present
# of the canvas 25-45 ms, and the longest frame of the open 253 ms in the interface run.
#
# 1 Jan, two runs of one each (load 9-16 on 15 cores; the first beside window tests on the
# other cores), both builds on cores 0-7; baseline: the budget of tiles alone; this: the
# 35 ms slice, the view's tiles first, a new canvas of up to 64 tiles under the view shown
# once they are all drawn. Shadow rows from two runs of that watch alone (the first full runs
# had no layer the Layer Effects editor opens on):
#   longest gap (ms)          baseline run 1/run 2   this run 1/run 2
#   reopen 16384^2               133 /   119          115 /    89
#   stroke 16384^2 1/2       84, 123 / 91, 135   165, 163 / 75, 94
#   open two                     159 /   212          122 /    73
#   tab to 10 layers             136 /    74          131 /    91
#   hide a layer                  99 /    56           81 /    72
#   tab to 8000^2                 26 /    53           60 /    34
#   open 30-layer PSD            435 /    93           78 /   102
#   create 16384^2                60 /    85           58 /    84
#   stroke new 16384^2 1/2    28, 26 / 30, 30      42, 49 / 29, 31
#   image size 4096->8000        106 /    77          100 /    88
#   gaussian r=50 8000^2         101 /    89          136 /   101
#   canvas size 8000->8400        98 /    90           72 /    85
#   shadow size 1/2/3     81-122 / 92-128      82-106 / 92-139
#   timelapse stroke 1/2  171, 173 / 159, 160  189, 165 / 164, 158   (that watch alone)
# Most rows are now within a tenth of a second in both builds on this machine, and run to run
# they move by more than the two builds differ. Rows that pass it: the first strokes on a
# reopened 16384^2 canvas (sampled with perf, the main thread's time goes most to the software
# renderer's clears inside the frame's submit), the Gaussian apply and a Drop Shadow's Size
# (not looked into yet), and a stroke while a timelapse records (a fifth of the main thread
# in collecting the capture: mapping the copied level, packing it, and handing the frame on).
#
# 1 Jan, two runs of one each at load 45-57 on 15 cores (seven other sessions), both builds on
# cores 0-7; baseline: main's build; this: the zoomed-out level a fitted canvas showed kept for a
# filter's Cancel, a timelapse capture packed into memory made ahead off the window's thread on
# several cores, and (second run only) a filter's undo copies made while its final pass runs.
# Timed inside the frame at this load: a timelapse collection 100-120 ms -> 2-6 ms, the frame that
# installs a Gaussian result 60 -> 26 ms; the composite's 35 ms slice overran to 60-95 ms and the
# present took 30-100 ms a frame, which is most of what is left over 100 ms:
#   longest gap (ms)            baseline run 1/run 2   this run 1/run 2
#   reopen 16384^2               115 /   112          143 /   132
#   stroke 16384^2 1              90 /    97          112 /    86
#   stroke 16384^2 2             123 /   109          195 /   126
#   open two                     205 /   194          181 /   184
#   tab to 10 layers              93 /   116           97 /    96
#   hide a layer                  88 /    88           83 /    84
#   tab to 8000^2                 39 /    32           64 /    31
#   open 30-layer PSD            434 /   188          356 /   277
#   open 26 layers and 8000^2    321 /   231          325 /   193
#   tab to 26 layers 5700x3800   111 /   135          106 /   133
#   tab back to 8000^2           110 /    89           94 /   131
#   create 16384^2                48 /    65           58 /    74
#   stroke new 16384^2 1          55 /    29           27 /    35
#   stroke new 16384^2 2          71 /    25           28 /    30
#   image size 4096->8000         94 /    84           82 /    82
#   gaussian r=50 8000^2         181 /   144          147 /   103
#   canvas size 8000->8400        75 /    98           74 /    81
#   gaussian cancel 8400^2        86 /    87           79 /    85
#   add drop shadow 8000^2      1325 /  1327         1287 /  1327
#   shadow size 8000^2 1         114 /   101          140 /    94
#   shadow size 8000^2 2         117 /    96          120 /   132
#   shadow size 8000^2 3         121 /   104          321 /   124
#   timelapse stroke 8192^2 1    294 /   185          246 /   111
#   timelapse stroke 8192^2 2    298 /   311          108 /   130
# The Layer Effects editor's opening on an 8000^2 layer (the owner's whole pixels read, the
# generated layers snapshotted, on the main thread) is the largest stretch left, in both builds.
#
# 1 Jan, two runs at load 5-12 on 15 cores, both builds on cores 0-7; baseline: main's build;
# this: the Layer Effects editor opening without unpacking the layer (its first render unpacks
# it on its worker), and each frame's canvas composites ending by one deadline, the frame's
# 80 ms target less what followed the last frames' composites (the interface and the present,
# 30-75 ms here), a stroke's tiles within it and those left for the next frames. The effects
# watch now times the editor's opening and the Drop Shadow's click alone: the old single
# command's own waits (the sweep pauses while a command runs) were its 1.3 s. Timed inside
# the frame before this change: the opening 200-300 ms of unpacking; a stroke's tiles 55-65 ms
# after a 10-20 ms slice and a 35 ms present on three cores. An earlier pair of runs at load
# 14-31 moved by more than the builds differ (reopen 73/66 -> 142/119), and had one second
# stroke on the reopened 16384^2 canvas at 679 ms: timed in the frame it came once more in
# eight tries, one tile's stroke composite taking 600 ms (not yet found, not seen under perf):
#   longest gap (ms)            baseline max/mid     this max/mid
#   reopen 16384^2                      72 /     67        70 /     65
#   stroke 16384^2 1                    51 /     50        74 /     47
#   stroke 16384^2 2                    98 /     86        61 /     57
#   open two                           134 /    107       137 /    133
#   tab to 10 layers                    76 /     67        96 /     66
#   hide a layer                        42 /     42        72 /     44
#   tab to 8000^2                       54 /     53        53 /     34
#   open 30-layer PSD                   61 /     54        62 /     53
#   open 26 layers and 8000^2          109 /     95       200 /    134
#   tab to 26 layers 5700x3800          59 /     49        63 /     52
#   tab back to 8000^2                  57 /     55       101 /     55
#   create 16384^2                      93 /     93        94 /     93
#   stroke new 16384^2 1                27 /     27        28 /     27
#   stroke new 16384^2 2                28 /     27        28 /     27
#   image size 4096->8000               83 /     74        91 /     78
#   gaussian r=50 8000^2                96 /     78        81 /     75
#   canvas size 8000->8400              60 /     45        76 /     51
#   gaussian cancel 8400^2              46 /     44        45 /     44
#   open layer effects 8000^2          201 /    198        85 /     18
#   add drop shadow 8000^2              74 /     49        64 /     44
#   shadow size 8000^2 1                86 /     83        84 /     66
#   shadow size 8000^2 2                94 /     84        84 /     47
#   shadow size 8000^2 3                82 /     82        95 /     51
#   timelapse stroke 8192^2 1           49 /     45        51 /     48
#   timelapse stroke 8192^2 2           54 /     50        56 /     50
# The one deadline was then taken out again: it left a 16384^2 canvas unshown after a Redo on
# a loaded machine and slowed the opens and tab switches above. The program now has only the
# editor's opening from this pair; the other rows stand as the previous pair measured them.
#
# 1 Jan, two runs at load 7-23 on 15 cores (other sessions building and testing), both builds
# on cores 0-7; baseline: main's build; this: a start with files to open opens the system
# clipboard before its first frame. Timed inside the frame, the longest frame of both opens
# was the first one with a document (110-135 ms): the menus asked whether Paste has something,
# which opened the clipboard and so started GTK, 70-100 ms of it (gtk_init 50-66 ms, the
# clipboard itself 30). The tabs, the panels, the first composite's set-up and the uploads each
# took under 15 ms; the frames after it composite 35-50 ms and present in 10-45 ms. The second
# tab's click now lands on its title: at x 64 it was the first tab's close button, so the rows
# "tab to 8000^2" and "tab back to 8000^2" before this entry timed the first tab closed. GTK's
# start now delays the first picture of a start with a file by about 60 ms (the startup
# window bench's "open FILE": first frame 279 -> 336 ms, its longest gap 123 -> 62 ms):
#   longest gap (ms)            baseline max/mid     this max/mid
#   reopen 16384^2                      84 /     69        86 /     62
#   stroke 16384^2 1                    65 /     64        78 /     57
#   stroke 16384^2 2                   107 /     86       103 /     89
#   open two                           136 /    135        72 /     68
#   tab to 10 layers                    89 /     89        86 /     67
#   hide a layer                        43 /     42        75 /     44
#   tab to 8000^2                       51 /     44        53 /     46
#   open 30-layer PSD                   80 /     56        96 /     49
#   open 26 layers and 8000^2          209 /    153        57 /     49
#   tab to 26 layers 5700x3800          64 /     61        77 /     58
#   tab back to 8000^2                  67 /     60        77 /     61
#   create 16384^2                      94 /     55        87 /     84
#   stroke new 16384^2 1                27 /     27        33 /     32
#   stroke new 16384^2 2                28 /     27        34 /     26
#   image size 4096->8000               79 /     73        70 /     67
#   gaussian r=50 8000^2                85 /     84       100 /     78
#   canvas size 8000->8400              83 /     80        53 /     46
#   gaussian cancel 8400^2              83 /     44        65 /     56
#   open layer effects 8000^2           30 /     23        29 /     25
#   add drop shadow 8000^2              71 /     69        84 /     61
#   shadow size 8000^2 1                79 /     76        75 /     73
#   shadow size 8000^2 2                92 /     84        86 /     50
#   shadow size 8000^2 3                81 /     79        83 /     73
#   timelapse stroke 8192^2 1           48 /     47        53 /     46
#   timelapse stroke 8192^2 2           50 /     48        67 /     49
# Only the two opens differ by more than the runs move. Left over 100 ms: the second stroke on
# the reopened 16384^2 canvas in both builds, as the entries before found it; the 600 ms tile
# of one such stroke did not come in these two runs and was not looked for further.
#
# 1 Jan, the reopen watch, main's build as baseline on cores 0-7; this: a brush stroke kept in
# the tiles it touches (no canvas-sized stroke texture), shown again only on the tiles a patch
# wrote, and a frame with its tiles to show composites no others (the fill-in of a reopened
# canvas and the last stroke's landed tiles wait for the frames between). Four runs at load
# 15-17 (the first number the longest, the second the middle run):
#   longest gap (ms)          baseline     this
#   reopen 16384^2              73 / 68     72 / 64
#   stroke 16384^2 1            67 / 56     85 / 75
#   stroke 16384^2 2           119 / 94     91 / 76
# Without the last of the three, four runs at load 9-14 had the second stroke 102 / 85 against
# 125 / 83: the fill-in slice and the live stroke's tiles in one frame.
# The baseline's first stroke on the reopened canvas (its fill-in not ended, so its canvas-sized
# texture was first asked for at the press) has no live composite until that texture lands,
# over a second later; this one shows from its press, which is its higher figure.
# 2 Jan, load 5-12 on 15 cores, both builds on cores 0-5, BENCH_ONLY="open tabs", two runs;
# baseline: main's build; this: the tiles no frame composited in the last two give their GPU
# slots back (a tab switched to uploads its tiles from their blobs again):
#   longest gap (ms)             baseline max/mid   this max/mid
#   open two                          68 / 49          71 / 55
#   tab to 10 layers                  71 / 67          53 / 49
#   hide a layer                      58 / 43          71 / 59
#   tab to 8000^2                     54 / 51          70 / 56
#   open 26 layers and 8000^2         79 / 60          59 / 47
#   tab to 26 layers 5700x3800        78 / 53          70 / 56
#   tab back to 8000^2                67 / 45          57 / 46
# and one run of "reopen psd": reopen 16384^2 51 / 57, its strokes 98, 91 / 102, 99, the
# 30-layer PSD 60 / 54.
# 2 Jan, nothing else on the machine (load under 1 before the run), both builds on cores 0-7,
# one run; baseline: main's build; this: the full-size composite held only around a view that
# shows it, a stroke sampling every layer compositing the tiles it reaches rather than the whole
# canvas, Smudge and Blur copies of the layer set up on fresh zero pages, a stroke's tiles on
# 4 MB pages. Every row of this build at or under 100 ms:
#   longest gap (ms)          baseline   this        longest gap (ms)          baseline   this
#   reopen 16384^2                43      43         image size 4096->8000        107      91
#   stroke 16384^2 1/2        64, 64  41, 47         gaussian r=50 8000^2          48      58
#   smudge all 16384^2 1/2  8006, 837  31, 29        canvas size 8000->8400        84      68
#   open two                      43      42         gaussian cancel 8400^2        43      41
#   tab to 10 layers              42      48         open layer effects 8000^2     18      18
#   hide a layer                  41      43         add drop shadow 8000^2        87      72
#   tab to 8000^2                 42      42         shadow size 8000^2 1/2/3  89-97   81-94
#   open 30-layer PSD             40      45         timelapse stroke 8192^2 1/2 50, 46  38, 46
#   open 26 layers and 8000^2     41      42         create 16384^2                92      93
#   tab to 26 layers 5700x3800    70      53         stroke new 16384^2 1/2    28, 28  29, 28
#   tab back to 8000^2            42      41
# The smudge rows alone, two runs each: baseline 8007 / 7974 and 853 / 836, this 32 / 31 and
# 29 / 29 (with the composite held around the view but the copies still written whole at each
# press: 925 / 857 and 75 / 75, the press writing 2 GiB of zeros).
# 2 Jan: the create rows before this entry timed the New dialog left open. xdotool's "type" took
# the rest of its command as text, so Height kept 2048, the dialog did not grow, and the Create
# click went below the button: no canvas was made, and the "stroke new" rows drew on the Home
# screen. Each watch now checks what it worked on: the window's title names the document it
# opened, Create's document is saved (Save As) and read back at 16384 x 16384, and the dialogs'
# painting is saved in place and read back at 8400 x 8000; a watch that finds otherwise stops the
# bench. Main's build, one run on cores 0-2 at load 14-20, the rows as they really are: create
# 16384^2 111 ms, its first two strokes 263 / 263 ms (a real 16384^2 canvas still filling in).
# The same watch later that day, load 7-25, both builds on cores 0-2, both documents read back at
# 16384 x 16384; baseline: main's build before the coarse first look; this: with it:
#   longest gap (ms)          baseline   this
#   create 16384^2                91      83
#   stroke new 16384^2 1/2   143, 137  138, 137
# The strokes on a canvas still filling in pass a tenth of a second in both builds.
#
#   sh bench/canvas_frames_window_bench.sh build/quoril BASELINE/quoril [RUNS] [CORES]
set -eu
. "$(dirname "$0")/window_bench_common.sh"
window_bench_arguments 0-7 "$@"
start_window_bench canvas_frames

documents() {
  if wanted reopen || wanted smudge; then "$probe" save-new 16384 16384 1 "$dir/big.quoril" > /dev/null; fi
  if wanted open; then "$probe" save-new 4096 4096 10 "$dir/layers10.quoril" --noise 5 > /dev/null; fi
  if wanted open || wanted tabs; then "$probe" save-new 8000 8000 1 "$dir/d8000.quoril" --noise 3 > /dev/null; fi
  if wanted psd; then
    "$probe" save-new 4096 4096 30 "$dir/layers30.quoril" --noise 9 > /dev/null
    "$new" --export "$dir/layers30.psd" "$dir/layers30.quoril" > /dev/null
    rm -f "$dir/layers30.quoril"
  fi
  if wanted dialogs; then "$probe" save-new 4096 4096 1 "$dir/d4096.quoril" --noise 7 > /dev/null; fi
  # effects take the upper layer
  if wanted shadow; then "$probe" save-new 8000 8000 2 "$dir/d8000x2.quoril" --noise 3 > /dev/null; fi
  if wanted timelapse; then "$probe" save-new 8192 8192 1 "$dir/d8192.quoril" > /dev/null; fi
  if wanted tabs; then "$probe" save-new 5700 3800 26 "$dir/layers26.quoril" --noise 11 > /dev/null; fi
}
make_documents documents

# The window is 1280 x 800 at the display's top left: the tabs, the top layer's eye and a
# stroke across the fitted canvas, in window points.
tab1='@xdotool mousemove --window $WIN 12 78 click 1'
tab2='@xdotool mousemove --window $WIN 94 78 click 1'
eye='@xdotool mousemove --window $WIN 996 243 click 1'
stroke() {
  printf '@xdotool mousemove --window $WIN %s 400 mousedown 1' "$1"
  for i in 1 2 3 4 5 6 7 8 9 10; do printf ' mousemove --window $WIN %s %s sleep 0.03' $(($1 + i * 20)) $((400 + i * 12)); done
  printf ' mouseup 1'
}

# Dialogs opened and filled in before the step that is timed (steps named "~..." are not
# rows): New at 16384^2, Image Size to 8000, Gaussian Blur at radius 50, Canvas Size to 8400,
# the Layer Effects editor with a Drop Shadow and its Size slider scrolled into view.
# xdotool's type takes every word after it as text: each one ends its command. The Width field
# is clicked and Tab goes on to Height (the dialog grows and moves up with the note a print-size
# canvas brings, so a click there would miss); Create is then at (787, 586). The watch's end
# saves the document and reads its size back.
newdoc='@xdotool mousemove --window $WIN 640 700 click 1 key ctrl+n sleep 1 mousemove --window $WIN 593 314 click --repeat 2 1 sleep 0.4 key ctrl+a type 16384 && sleep 0.2 && xdotool key Tab sleep 0.4 key ctrl+a type 16384 && xdotool key Return sleep 0.6'
imagesize="@xdotool key ctrl+k sleep 0.5 type 'Image Size' && sleep 0.3 && xdotool key Return sleep 1 mousemove --window \$WIN 650 347 click --repeat 2 1 sleep 0.4 key ctrl+a type 8000"
gaussian='@xdotool mousemove --window $WIN 214 14 click 1 sleep 0.6 mousemove --window $WIN 251 79 click 1 sleep 1.5 mousemove --window $WIN 569 312 click --repeat 2 1 sleep 0.4 key ctrl+a type 50'
canvassize="@xdotool key ctrl+k sleep 0.5 type 'Canvas Size' && sleep 0.3 && xdotool key Return sleep 1 mousemove --window \$WIN 659 326 click --repeat 2 1 sleep 0.4 key ctrl+a type 8400"
# The Layer Effects editor is found in the command palette; a step's own command pauses the
# pointer's sweep while it runs, so the timed steps are single presses and clicks and the waits
# between them are steps of their own, watched with the sweep going.
palette_effects="@xdotool key ctrl+k sleep 0.5 type 'Layer Effects' && sleep 0.3"
add_effect='@xdotool mousemove --window $WIN 507 210 click 1'
drop_shadow='@xdotool mousemove --window $WIN 544 226 click 1'
size_into_view='@xdotool mousemove --window $WIN 646 384 click 5 click 5 click 5'
shadow_size() { printf '@xdotool mousemove --window $WIN %s 402 click 1' "$1"; }
# The Timelapse tab, its panel scrolled down to Record, and Record.
record='@xdotool mousemove --window $WIN 1070 468 click 1 sleep 0.6 mousemove --window $WIN 1100 600 click --repeat 20 --delay 30 5 sleep 0.6 mousemove --window $WIN 1127 728 click 1'

# Save As of the new document to $dir/created.quoril through the file panel.
save_as="@xdotool key ctrl+shift+s && timeout 20 xdotool search --sync --name '^Save As\$' windowfocus --sync && sleep 0.5 && xdotool key ctrl+a type '$dir/created.quoril' && xdotool key Return"
# The window's title, which names the document shown, into $dir/title.
title='xdotool getwindowname $WIN > "'"$dir"'/title"'
# The documents the watches open, each of the size the rows name: a row whose document is not
# there (a dialog not filled in, a click that missed) times something else, and the bench stops.
expect_size() {
  "$probe" open "$1" 2> /dev/null | grep -q "^OK $2 " ||
    { echo "$3: no $2 document in $1: $("$probe" open "$1" 2>&1 | head -1)"; exit 1; }
}
expect_title() {
  grep -q "$1" "$dir/title" 2> /dev/null || { echo "$2: the window shows \"$(cat "$dir/title" 2> /dev/null)\", not $1"; exit 1; }
}

# The Blend tool picked, and Sample All Layers turned on in the tool bar's overflow.
smudge_all='@xdotool mousemove --window $WIN 21 299 click 1 sleep 0.5 mousemove --window $WIN 1250 48 click 1 sleep 0.8 mousemove --window $WIN 1024 161 click 1 sleep 0.4 key Escape'

# One start with the steps (the program and its files after "--"): its rows appended to
# $dir/NAME.rows.
watch() {
  name="$1"
  shift
  rm -rf "$dir/home"
  mkdir -p "$dir/home/config"
  HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" taskset -c "$cores" "$dir/canvas_frames" "$@" |
    grep -v "^first picture\|^~" >> "$dir/$name.rows" || true
}
for run in $(seq "$runs"); do
  for build in new old; do
    eval "program=\$$build"
    if wanted reopen; then
      watch "$build" 25 "stroke 16384^2 1" 6 "$(stroke 600)" "stroke 16384^2 2" 6 "$(stroke 700)" "~title" 1 "$title" -- \
        "$program" "$dir/big.quoril"
      expect_title big reopen
      sed -i "s/^open   */reopen 16384^2 /" "$dir/$build.rows"
    fi
    if wanted smudge; then
      watch "$build" 4 "~smudge all layers" 4 "$smudge_all" "smudge all 16384^2 1" 8 "$(stroke 600)" \
        "smudge all 16384^2 2" 8 "$(stroke 700)" "~title" 1 "$title" -- "$program" "$dir/big.quoril"
      expect_title big smudge
      sed -i "/^open   /d" "$dir/$build.rows"
    fi
    if wanted open; then
      watch "$build" 25 "tab to 10 layers" 10 "$tab1" "hide a layer" 10 "$eye" "tab to 8000^2" 10 "$tab2" \
        "~title" 1 "$title" -- "$program" "$dir/layers10.quoril" "$dir/d8000.quoril"
      expect_title d8000 open
      sed -i "s/^open   */open two /" "$dir/$build.rows"
    fi
    if wanted psd; then
      watch "$build" 30 "~title" 1 "$title" -- "$program" "$dir/layers30.psd"
      expect_title layers30 psd
      sed -i "s/^open   */open 30-layer PSD /" "$dir/$build.rows"
    fi
    if wanted tabs; then
      watch "$build" 40 "tab to 26 layers 5700x3800" 12 "$tab1" "tab back to 8000^2" 10 "$tab2" "~title" 1 "$title" -- \
        "$program" "$dir/layers26.quoril" "$dir/d8000.quoril"
      expect_title d8000 tabs
      sed -i "s/^open   */open 26 layers and 8000^2 /" "$dir/$build.rows"
    fi
    if wanted create; then
      rm -f "$dir/created.quoril"
      watch "$build" 3 "~new" 6 "$newdoc" "create 16384^2" 30 '@xdotool mousemove --window $WIN 787 586 click 1' \
        "~not now" 3 '@xdotool key Escape' "stroke new 16384^2 1" 6 "$(stroke 600)" \
        "stroke new 16384^2 2" 6 "$(stroke 700)" "~save as" 30 "$save_as" -- "$program"
      expect_size "$dir/created.quoril" 16384x16384 create
      sed -i "/^open   /d" "$dir/$build.rows"
    fi
    if wanted dialogs; then
      cp "$dir/d4096.quoril" "$dir/work.quoril"  # the watch saves its sizes into it
      watch "$build" 10 "~image size" 5 "$imagesize" "image size 4096->8000" 25 \
        '@xdotool mousemove --window $WIN 778 536 click 1' "~gaussian" 5 "$gaussian" \
        "gaussian r=50 8000^2" 25 '@xdotool key Return' "~canvas size" 5 "$canvassize" \
        "canvas size 8000->8400" 20 '@xdotool mousemove --window $WIN 768 515 click 1' "~gaussian again" 8 "$gaussian" \
        "gaussian cancel 8400^2" 10 '@xdotool key Escape' "~save" 20 '@xdotool key ctrl+s' -- "$program" "$dir/work.quoril"
      expect_size "$dir/work.quoril" 8400x8000 dialogs
      sed -i "/^open   /d" "$dir/$build.rows"
    fi
    if wanted shadow; then
      watch "$build" 15 "~palette" 3 "$palette_effects" "open layer effects 8000^2" 5 '@xdotool key Return' \
        "~add effect" 2 "$add_effect" "add drop shadow 8000^2" 8 "$drop_shadow" "~size into view" 2 "$size_into_view" \
        "shadow size 8000^2 1" 8 "$(shadow_size 620)" \
        "shadow size 8000^2 2" 8 "$(shadow_size 660)" "shadow size 8000^2 3" 8 "$(shadow_size 700)" \
        "~title" 1 "$title" -- "$program" "$dir/d8000x2.quoril"
      expect_title d8000x2 shadow
      sed -i "/^open   /d" "$dir/$build.rows"
    fi
    if wanted timelapse; then
      watch "$build" 15 "~record" 4 "$record" "timelapse stroke 8192^2 1" 6 "$(stroke 600)" \
        "timelapse stroke 8192^2 2" 6 "$(stroke 700)" "~title" 1 "$title" -- "$program" "$dir/d8192.quoril"
      expect_title d8192 timelapse
      sed -i "/^open   /d" "$dir/$build.rows"
    fi
  done
done

# Longest and median of each row's longest gaps, both builds side by side.
printf '%-28s %18s %18s\n' "longest gap (ms)" "baseline max/mid" "this max/mid"
awk '
  { name = $1; for (i = 2; i < NF - 1; ++i) name = name " " $i; gap = $(NF - 1) }
  FILENAME ~ /old.rows$/ { o[name] = o[name] " " gap; if (!(name in seen)) { seen[name] = 1; order[++n] = name } }
  FILENAME ~ /new.rows$/ { w[name] = w[name] " " gap }
  function stat(list,   a, k, i, j, t, max) {
    k = split(list, a, " ")
    for (i = 1; i <= k; ++i) for (j = i + 1; j <= k; ++j) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return sprintf("%6d / %6d", a[k], a[int((k + 1) / 2)])
  }
  END { for (i = 1; i <= n; ++i) printf "%-28s %18s %18s\n", order[i], stat(o[order[i]]), stat(w[order[i]]) }
' "$dir/old.rows" "$dir/new.rows"
