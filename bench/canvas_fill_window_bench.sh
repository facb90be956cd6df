#!/bin/sh
# How soon a canvas newly shown is whole in the real window: the program on a private virtual
# display with the software GL renderer, this build and a baseline in turn, RUNS times, on the
# same cores. A helper (bench/window/canvas_fill.cpp) reads the canvas area back every 50 ms from
# the moment the canvas is shown (the document opened, Create clicked, a tab clicked) and gives
# the share of the canvas still undrawn (the grey the view shows where no picture is yet) at
# 0.5, 2 and 5 s, the time it first holds none, and how long a click on a menu title one second
# in took to show its menu; for the edits also the band (the largest share of the canvas a look
# showed unlike the step's end while as much had changed from its start: the edit half
# applied), when the canvas first showed the edited picture all over (coarse or sharp) and when
# it last changed (whole and sharp, at least the menu's close a second in).
#
# Rows:
#   open 16384^2 PNG    `quoril picture.png` of a 16384^2 picture of noise (timed from the
#                       canvas's first showing: the decode before it is the open's own)
#   create 16384^2      New's Create at 16384^2 from the Home screen
#   tab to 10 layers    a click on the first tab, a 10-layer 4096^2 painting, the second an
#   tab to 8000^2       8000^2 one, both composited whole before
#   reopen 16384^2      `quoril big.quoril`, the same picture saved as a document (from its
#                       canvas's first showing)
#   open 30-layer PSD   File > Open of a 30-layer 4096^2 PSD, timed from the panel's Return
#   tab to 27 layers    a click on the first tab, a 27-layer 5000x7000 portrait, from an
#                       8000^2 one, both composited whole before
#   back to 10 / 27     the first tab again after the second was shown: a canvas that was shown
#   layers              and composited whole before its tab went to the background
# Each watch checks what it showed: the picture opened showed, the window's title names the
# document made or switched to.
#   open 30-layer PSD,  the same with an Adobe RGB profile embedded (its open notes the
#   profile              conversion)
#   image size          Image Size of the 4096^2 board to 16384 wide: besides its row, the frames
#   4096->16384         the window presented from Apply until the new size showed (its frame
#                       trace): how many, and the longest time between two (the progress line
#                       moves only in frames presented)
# BENCH_DISPLAY picks the virtual display's number; BENCH_ONLY (open, reopen, psd, psdprofile,
# create, tabs, portrait, edits, resize) runs only those.
#
# 2 Jan, one run on cores 0-2 of a machine at load 60-85 (15 cores, seven other sessions);
# baseline: main's build before the coarse first look; this: a canvas newly shown below 100 %
# over more than 64 tiles not yet drawn gets a picture at the view's level, its layers averaged
# down and composited off the window's thread, before its tiles composite:
#   share undrawn at 0.5 / 2 / 5 s, whole at (ms), menu click (ms)
#                        baseline                          this
#   open 16384^2 PNG     0.985 / 0.955 / 0.887  42122  338   0.000 / 0.000 / 0.000   338  252
#   create 16384^2       1.000 / 0.954 / 0.857     -1  519   0.000 / 0.000 / 0.000   395  476
#   tab to 10 layers     0.887 / 0.655 / 0.257   6997   50   0.942 / 0.000 / 0.000  1067  118
#   tab to 8000^2        0.861 / 0.385 / 0.000   3320   89   0.000 / 0.000 / 0.000   543   80
# (-1: not whole within the step's 30 s.) The menu's answer on the 16384^2 canvases stays over a
# tenth of a second in both builds at this load: the present of the canvas and the tiles' slices
# share three cores with the renderer.
# The same an hour later on a quiet machine (load 3-12), cores 0-2:
#                        baseline                          this
#   open 16384^2 PNG     0.966 / 0.892 / 0.678  13828  206   0.000 / 0.000 / 0.000   333  250
#   create 16384^2       0.000 / 0.878 / 0.606  11284  391   0.000 / 0.000 / 0.000   283  368
#   tab to 10 layers     0.814 / 0.227 / 0.000   2544   77   0.000 / 0.000 / 0.000   380   50
#   tab to 8000^2        0.757 / 0.000 / 0.000   1910   82   0.000 / 0.000 / 0.000   159   87
# (The baseline's create at 0.5 s still showed the closing dialog over the Home screen, no canvas.)
#
# 2 Jan, cores 3-6, one run a row (load 12-17 on 15 cores); baseline: main before a press was
# answered first (f07e0642); this: a button or key press and the two frames after it leave the
# tiles not yet drawn and the layer thumbnails for later frames, and a press that comes during
# a frame's composite ends that frame's tiles (share undrawn at 0.5 / 2 / 5 s, whole, click):
#                        baseline                          this
#   open 16384^2 PNG     0.000 / 0.000 / 0.000   215  167   0.000 / 0.000 / 0.000   275   49
#   create 16384^2       0.000 / 0.000 / 0.000   269  292   0.000 / 0.000 / 0.000   277  100
#   tab to 10 layers     0.000 / 0.000 / 0.000   385   83   0.000 / 0.000 / 0.000   318   44
#   tab to 8000^2        0.000 / 0.000 / 0.000   401  109   0.000 / 0.000 / 0.000   160   37
# The same an hour before at load 60-100: clicks 309 / 425 / 55 / 62 ms in the baseline (its
# tab rows not whole within their 15 s), 109 / 150 / 54 / 96 ms in this build. After New's
# Create the Image menu does not open in either build (its title only shows hovered), so the
# create row's click times the first change under the title, not the menu.
#
# 2 Jan, the edits, cores 3-6, one run a row (15 cores shared with other sessions); baseline:
# main before an edit over many tiles got a coarse picture (3092b0bc); this: a filter applied
# without a preview composited whole on show, an undo or redo over more than 64 cells, starts a
# coarse picture of the edited document that the tiles wait for, laid over every tile still
# waiting. The blur's dialog was left 25 s first, so its preview showed whole before Return:
#                        baseline                                this
#                        band  edited settled click        band  edited settled click
#   image size           0.837    878   3336    62         0.837   1001   3675    83
#   gaussian r=50        0.047   1428   3692    66         0.045   1366   3403    86
#   undo gaussian        0.201   2113   2268   154         0.000    211   2291    49
#   redo gaussian        0.219   2700   2802   148         0.000    209   2291    49
# (grey 0 at 0.5 / 2 / 5 s in every row of both.) The image size row's band is its dialog and
# the canvas area's backdrop while the new canvas is prepared, in both builds, not a half-applied
# canvas (the new canvas shows whole at its first look); the blur's 0.05 is its dialog's progress
# over the preview until the result is installed. Undo and redo showed a fifth of the canvas
# blurred beside the rest sharp in the baseline; now the picture before stays whole until the
# coarse picture of the step lands whole. A run before a preview on show was left to stand
# (the blur asked for a coarse picture too) put the blur's edited/settled at 3318 / 10080 ms
# against 1846 / 6259.
#
# 3 Jan, BENCH_ONLY="create tabs edits", one run on cores 7,8,12,14 at load 80-97 (15 cores,
# seven other sessions); baseline: main's build at eacf06a9; this: main at 45d7eb3c (others'
# work on the frames, the blend spans and the raster opens since, and an SVG's page drawn at the
# fitted view's size, which none of these rows reaches):
#                        baseline                                this
#                        grey@.5/2/5 s   whole click settled     grey@.5/2/5 s   whole click settled
#   create 16384^2       1.00/0.00/0.00    716   266   1401      1.00/0.00/0.00    735   263   1398
#   tab to 10 layers     0.00/0.94/0.94     -1   179  13954      0.94/0.00/0.00   1093    66   8645
#   tab to 8000^2        0.94/0.94/0.89  10878    40  14979      0.00/0.00/0.00   1440    69   5650
#   image size           band 0.837, edited  6163, click 119     band 0.837, edited  4026, click 138
#   gaussian r=50        band 0.190, edited 15358, click 400     band 0.048, edited  6028, click 350
#   undo gaussian        edited  493, settled  7293, click 119   edited 2443, settled 19198, click 1292
#   redo gaussian        edited  337, settled  7218, click 126   edited 3077, settled 11048, click 1658
# At this load no row is whole within 0.5 s in either build; the tab rows now come whole
# within 1.5 s where the baseline left grey for the step's 15 s. The blur's undo and redo
# clicks of 1.3 and 1.7 s came once: a second run of the edits at load 90 had them at 114 and
# 119 ms against 161 and 177 (image size edited 1884 -> 1721 ms, gaussian 5290 -> 3752, undo
# 770 -> 470, redo 1027 -> 584, settled 8-13 s in both).
#
# 3 Jan, cores 7,8,12,14, the middle of three runs by the whole time, both builds in turn;
# baseline: main's build at 489d6d61. First, that build against itself, one run each, load 30-63,
# BENCH_ONLY="create reopen psd tabs portrait" (the rows that were not measured before):
#                        grey@.5/2/5 s   whole click settled  (the two runs)
#   create 16384^2       0.00/0.00/0.00    274 / 275   109 / 150    1252 / 1287
#   reopen 16384^2       0.00/0.00/0.00    155 / 212    43 /  52    9741 / 12766
#   open 30-layer PSD    0.00/1.00/0.99   5396 / 4072   29 /  41   16383 / 14298
#   tab to 27 layers     0.93/0.93/0.90   9031 / 872    84 /  27   15007 / 11002
# The reopened canvas and the PSD are whole late or sharp late: the reopened 16384^2 canvas
# shows whole from its first look at once and changes until its 4096 full-size tiles are all
# composited (10-13 s); the PSD shows nothing of itself until its layers are read and built.
# this: a tab brought back shows the levels it showed when it went (BENCH_ONLY="tabs",
# load 50-98, three runs; six busy loops on cores 11-14 for four minutes of them):
#                        baseline                                this
#                        grey@.5/2/5 s   whole click settled     grey@.5/2/5 s   whole click settled
#   tab to 10 layers     0.94/0.00/0.00   1057   236  13516      0.94/0.00/0.00    701    70   7000
#   tab to 8000^2        0.00/0.00/0.00    503    80   4917      0.00/0.00/0.00      0    92    390
#   back to 10 layers    0.94/0.00/0.00   1072    49   6168      0.00/0.00/0.00      0    51    277
# ("tab to 10 layers" is that canvas's first showing: it opened behind the 8000^2 one.) Then,
# with a tab left while still filling in kept as it showed and a PSD's stored picture shown
# while its layers are read (BENCH_ONLY="psd portrait", load 98 falling to 15 over the runs):
#   open 30-layer PSD    0.00/1.00/0.00   4433    32  16473      0.00/0.00/0.00    750    41  15597
#   tab to 27 layers     0.93/0.00/0.00   1066    37  15033      0.93/0.00/0.00    657    28   9662
#   back to 27 layers    0.93/0.00/0.00    898    49  15025      0.00/0.00/0.00      0    64    212
# The PSD now shows its picture whole from about 0.5 s (the grey@ figures), but in the run at
# load 98 its whole time was 14637 ms: once the document lands, the picture bridges only 1.5 s
# until the canvas's own first look, and the 30 layers' coarse picture took longer, so grey
# showed between them. Sharp ("settled") stays at the tiles' full composite, 9-16 s, in both.
#
# 3 Jan, cores 7,8,12,14, three runs of each build in turn (load 80 falling to 5 over them, seven
# other sessions); baseline: main's build at 092dfdc0; this: a picture made from the layers' own
# levels stays the view's level (the tiles composited behind it make only the levels above it),
# and a PSD's stored picture stays until the layers' first look covers the view. Middle run by the
# whole time (whole / click / edited / settled ms; grey at .5 s where not 0):
#                        baseline                        this
#   create 16384^2         358  139  1230  1280            463  235  1328  1378
#   reopen 16384^2         214   66  1177 12829            442  105  3556   504
#   open 30-layer PSD      753   29  4311 13462            911   54  8077  8127
#   tab to 10 layers       443   50   452  3661            564   48   567   617  (grey .94 at .5 s here)
#   tab to 27 layers      1563   65  1570 15044            1783   33  1788  1838  (grey .93 at .5 s in both)
#   back to 27 layers        0   75   466 15039              0   37   106   156
# The third runs, at load 5-9, the machine quiet (whole / edited / settled ms):
#   reopen 16384^2         214  1177 12829                 159   993   211
#   open 30-layer PSD      746  4142 10140                1069  6986  7036
#   tab to 27 layers       643   647  9593                1005  1007  1057
#   image size 4096->8000  993   996  5112                 695   698   748
#   gaussian r=50 8000^2     0  1576  3737                   0  1396  3233
#   undo / redo gaussian     0   217 / 327  2673 / 3079      0   213 / 264   263 / 314
# A canvas newly shown, a tab brought back and an edit's result are sharp at the view's level
# within 2 s (settled) where the baseline changed until its full-size tiles had all composited
# (9-15 s); the blur's own settle is its result's install. No canvas area showed grey at 2 s in
# either build; at 0.5 s the first showing of a many-layered tab still does in both (its level
# picture takes 0.5-1.8 s to make beside this load). The PSD's whole time includes its stored
# picture's read; its sharp (settled) follows its layers' read, 7-8 s.
#
# Taken back the same day: the view's level kept from the layers' own levels differed from the
# canvas wherever translucent paint is finer than the view's pixels (they are averaged before
# they are mixed), and a tile painted since then showed as a patch of another tone. The level
# picture again shows the canvas whole at once and the tiles' composites replace it, so
# "settled" is again the full composite's 9-15 s above; the PSD's stored picture kept until
# the layers cover the view stays.
#
# 3 Jan, BENCH_ONLY="portrait tabs", cores 7,8,13,14, three runs of each build in turn (load 20-52,
# fifteen cores shared with seven other sessions' builds); baseline: main's build at f37fa403;
# this: a canvas newly shown at a quarter of its size or less first gets a look from its layers'
# block-centre pixels, then their mean. Middle run by the whole time (whole / click / settled ms;
# grey at .5 s where not 0):
#                        baseline                        this
#   tab to 10 layers       440   41  4037                 170   45  3979
#   tab to 27 layers      1244   53 15006 (grey .93)      533   36 15018
#   back to 27 layers        0   70   276                   0   40 15043
# The 27-layer tab's look took 0.65 s to make from the layers' mean (0.64 s of it reading the 27
# layers' 3.8 GB), its sampled look 0.11-0.23 s; one of the three runs of this build still showed
# grey at 0.5 s (whole at 691 ms). Its sharp picture still waits for the full composite, over 15 s.
# "back to 27 layers" settled at 15 s in all three runs of this build and in one of the
# baseline's (276 and 262 ms in the others); screenshots of this build 1 and 5 s after the tab
# came back are the same.
# The same day, BENCH_ONLY="reopen edits", three runs each in turn on the same cores (load 107
# falling to 46; this: main at f1cc8eba with the sampled first look, others' work on
# fills and frames since the baseline included), middle run (whole / click / edited / settled):
#                          baseline                   this
#   reopen 16384^2          211   47   878 14178        50   85  1479 16202
#   image size 4096->8000  1068   74  1145  5900      1053   40  1201  5849
#   gaussian r=50 8000^2      0   58  1707  6622         0   44  1914  7553
#   undo / redo gaussian      0  56 / 93  268 / 264     0  83 / 64  384 / 223
# The reopened canvas shows whole from its sampled look at 50 ms; its sharp picture is the full
# composite's, 14-16 s in both. In those runs an edit's coarse picture was sampled first too,
# which showed the undo as a look between the two (band 0.029 in all three): an edit's picture
# now comes from the mean alone, as before, the picture before it staying whole meanwhile.
# Where a reopened 16384^2 canvas's sharp picture waits (this build, one run at load 22 on these
# cores, perf and the frames' own times): its 4096 full-size tiles composite at 13 a frame in
# frames of 50 ms, 28 ms of which composite (2.1 ms a tile, 8.8 s in all of the 15.8 s to the
# last tile); the software renderer's shaders are 67 % of the process's samples, and the process
# uses under one of its four cores on average (the window's thread waits for each batch). At 4 %
# the view shows every tile, so none can wait for a zoom in. An exact level made faster than the
# tiles needs the same composite of every full-size pixel; averaging the layers first is not it.
#
# 3 Jan, BENCH_ONLY="tabs portrait", cores 3-6, three runs of each build in turn (load 25-46,
# fifteen cores shared with seven other sessions and their test runs); baseline: main's build at
# f7557482; this: a tab brought back to an unchanged canvas composites none of the tiles its
# kept levels show exact while the view reads those levels (a finer level wanted gets a look
# drawn from the kept one, then the tiles). The last column is the program's processor time over
# the step's 15 s, its renderer's threads included. Middle run (whole / click / settled / cpu ms):
#                        baseline                      this
#   tab to 10 layers       161   31  2986  5110          165   32  1999  4520   (its first showing)
#   tab to 8000^2            0   22   154  3710            0   27   157   540   (shown before)
#   back to 10 layers        0   27   169  4240            0   18   155   500
#   tab to 27 layers       228   47 13672 24110          233   16  8584 21880   (its first showing)
#   back to 27 layers        0   36   231 21170            0   19   158   810
# A return looks the same in both (screenshots of the canvas area 0.5 and 5 s after it, and 6 s
# after a zoom in, equal pixel for pixel) and is as soon whole and sharp; what changes is what it
# leaves the user: 4-21 s of the cores' time spent drawing every tile again, now half a second.
# In the run where the 27-layer tab was left before its first showing had finished, its return
# composited the tiles that still showed the first look (settled 8.5 s, cpu 9.6 s, against
# 4.4 s and 21.4 s for the baseline's run that drew them all; this build's first showing had got
# 17.4 s of processor time there against the baseline's 24.1 s, so more tiles were left).
#
# 3 Jan, BENCH_ONLY="reopen create psd", cores 3-6, three runs of each build in turn (load 80
# falling to 15 over them); baseline: main's build at 547b1252; this: a frame with nothing to
# answer composites on past its slice up to 70 ms while no input waits. Where the time goes
# first (perf and gdb on the reopened 16384^2 canvas, this build before the change): the
# software renderer's shaders 55 % of the process's samples, the kernel's thread switches 28 %,
# its locks 9 %, the window's thread 6 %, waiting mostly inside each render pass's start for
# the pass before it (every layer pass reads the target the one before wrote); 1.45 ms a tile
# of one layer, 20 tiles in a 40 ms frame of which 11 ms is the rest of the frame. Middle run
# (whole / click / edited / settled / cpu ms):
#                        baseline                          this
#   create 16384^2         208   83  1138  1188 23780        208   97  1173  1223 21070
#   reopen 16384^2          50   49   908  8275 23940         50   48   817  7662 22390
#   open 30-layer PSD      702   14   705  6900 16340        731   13   733  6942 15350
# Settled in the three runs: reopen 8904 / 8275 / 7996 against 7382 / 7662 / 7189, the PSD
# 7574 / 6900 / 6680 against 6448 / 6942 / 6198: 5-10 % sooner, the click the same. The rest of a
# frame is too small a share for frames alone to bring a large canvas sharp within 2 s: that
# needs fewer passes a tile (several tiles in one pass).
# The same builds, BENCH_ONLY="tabs", load 9-35, middle run (whole / click / settled / cpu ms):
#   tab to 10 layers         0   44  1937  5210          165   33  1757  4860   (its first showing)
#   tab to 8000^2            0   16   157   470            0   18   154   510
#   back to 10 layers        0   17   156   550            0   16   103   520
# The 10-layer tab's first showing settles sooner but first shows whole 107-166 ms after the
# click in all three runs of this build against at once in the baseline's (no grey at 0.5 s in
# either); not traced.
#
#   sh bench/canvas_fill_window_bench.sh build/quoril BASELINE/quoril [RUNS] [CORES]
# 4 Jan, BENCH_ONLY="reopen psd create", cores 2-5, three runs of each build in turn (load 23
# rising to 50: fifteen cores shared with seven other sessions); baseline: main's build at
# e0b7b870; this: a tile whose top layer with pixels there is opaque and drawn plainly (Normal,
# full opacity and Fill, no mask, clip or knockout) is copied from that layer in place of its
# clear, layer and resolve passes, and while a first look is made the window sleeps instead of
# drawing empty frames. Middle run (whole / click / edited / settled / cpu ms):
#   create 16384^2      322 / 256 / 1358 /  1408 / 18310  ->  380 / 191 / 1261 / 1311 / 8190
#   reopen 16384^2        0 /  97 / 2205 / 14014 / 19810  ->    0 /  65 / 1957 / 5507 / 9060
#   open 30-layer PSD   851 /  34 /  853 / 14335 / 16930  ->  813 /  22 /  816 / 5593 / 6290
# (grey 0 at 0.5 / 2 / 5 s in every run of both.) All runs settled: reopen 11447 / 14014 / 13890
# against 4387 / 5507 / 4534, the PSD 14335 / 14694 / 11787 against 3849 / 5965 / 5593. Sharp is
# 2.5-3x sooner at this load, not yet within 2 s. With the first look held (QUORIL_HOLD_COARSE_PICTURE)
# the reopened canvas's window drew 8843 frames in 6 s in the baseline, 99 in this build.
#
# 4 Jan, BENCH_ONLY="reopen psd create", cores 2-5, three runs of each build in turn (load 23
# falling to 17); baseline: main's build at b27335ec; this: the tiles of a batch keep their
# pictures at places of their own in the resolved strip and their parts of the half-size level
# are drawn in one pass at the batch's end, and a tile copied from the layer that covers it is
# reduced straight from that layer's slot. Before it, perf on the reopened canvas's settle: the
# renderer's threads busy under one core of the four, each tile waiting for the pass before it
# (a copy into the strip's one place, then a pass of its own reading it). Middle run (whole /
# click / edited / settled / cpu ms):
#   create 16384^2      262 /  80 / 1134 / 1184 / 10860  ->  208 / 105 / 1186 / 1236 / 4230
#   reopen 16384^2        0 /  46 /  589 / 4293 / 11250  ->    0 /  68 / 1075 / 1579 / 5850
#   open 30-layer PSD   736 /  16 /  738 / 3030 /  5210  ->  749 /  33 /  753 / 3518 / 6020
# (grey 0 at 0.5 / 2 / 5 s in every run of both.) Settled in the three runs: reopen 4688 / 4198 /
# 4293 against 1579 / 1519 / 1609; the PSD 3089 / 3030 / 3030 against 2822 / 3942 / 3518: its
# sharp picture waits for its layers' read (about 2 s of the process's time from the command
# line), its tiles take about 0.3 s of it in either build. Create's tiles cost less than half the
# processor time. One run of BENCH_ONLY="tabs portrait" before (load 6-15), settled / cpu ms:
# tab to 10 layers 483 / 1130 -> 539 / 1170, back to 10 layers 156 / 520 -> 156 / 560, tab to 27
# layers 1903 / 2470 -> 750 / 2480, back to 27 layers 155 / 720 -> 154 / 850 (whole 0 in all).
# Then three runs of each in turn (load 8-21), settled ms in the three runs: tab to 10 layers
# 436 / 495 / 421 -> 631 / 437 / 423, back to 10 layers 154 / 155 / 209 -> 157 / 102 / 158, tab
# to 27 layers 1018 / 810 / 1379 -> 879 / 993 / 753, back to 27 layers 158 / 265 / 206 -> 159 /
# 161 / 165 (whole 0, no grey at 0.5 s in any): every tab shown is sharp within 2 s in both.
#
# 4 Jan, BENCH_ONLY="psd", cores 5-6, three runs of each build in turn (load 18 falling to 12);
# baseline: main's build at 63b231e2; this: a PSD whose layer records open as its stored
# picture shows (all shown, no effects, no layer comps, no import note) takes that opaque picture
# as the canvas's first look, so its tiles start when the layers land instead of after a look
# made from the 30 layers (2.5 s of one core under perf), and the file's 1.5 GB before that
# picture is read in ranges on every core given (one core took 1.5 s). Middle run (whole /
# click / edited / settled / cpu ms):
#   open 30-layer PSD   811 / 33 / 813 / 4900 / 6830  ->  802 / 55 / 805 / 2814 / 3780
# Settled in the three runs: 5156 / 4564 / 4900 against 2814 / 2723 / 2584 (grey 0 at 0.5 / 2 /
# 5 s in every run of both). An earlier run, this change alone on main before the folder tile
# copy: 3812 / 4054 / 4005 against 2429 / 2441 / 2287. Of the whole time about 550 ms in both
# builds is the file panel's own, from Return to its answer; the picture shows about 230 ms after.
# Reading the layers' bytes beside the stored picture's read was tried and taken back: on two
# cores the picture came 200 ms later and the layers no sooner.
#
# 4 Jan, cores 2-4 (load 25-36, fifteen cores shared with seven other sessions); baseline: main's
# build at 63b231e2; this: main at b90defb5 (before the stored picture as a PSD's first look
# above), with the coarse look's averaged colours rounded through a table, a canvas
# that changes size keeping its picture until the new size shows whole, tiles under plain
# folders copied. BENCH_ONLY="reopen psd", two runs each in turn, settled / cpu ms:
#   reopen 16384^2      1895 / 5910, 1982 / 6080  ->  2088 / 6740, 1910 / 6300
#   open 30-layer PSD   4175 / 6910, 3956 / 7100  ->  3924 / 6180, 3595 / 5870
# (whole 0 and 748-804 ms, no grey at 0.5 / 2 / 5 s in any run of either.) BENCH_ONLY="edits",
# one run each: image size 4096->8000 band 0.837 -> 0.029 and whole 751 -> 0 ms (the backdrop
# that showed while the 8000^2 canvas was prepared is gone), edited 865 -> 1174, settled
# 1473 -> 1758 ms; the blur rows the same within a run's spread.
#
# 4 Jan, BENCH_ONLY="psd psdprofile", cores 5-6; baseline: main's build at 46595252; this: a
# PSD's rows go through its embedded profile in bands on the task pool (Little CMS took one core
# for every layer in turn), and a file whose only note is the profile's conversion takes its
# stored picture as the canvas's first look. Whole / click / edited / settled / cpu ms:
#   open 30-layer PSD, profile   982 / 51 /  9074 / 10340 / 12100  ->  1017 / 49 / 6880 / 7098 / 10040
#   open 30-layer PSD            811 / 30 /   814 /  3282 /  3740  ->   765 / 31 /  776 / 3022 /  3850
# (one run each, load 22 rising to 31). Two runs each before the bands, the first look alone
# (load 12): settled 9090 / 9169 -> 8287 / 8270, cpu 10910 / 10950 -> 9220 / 9270. The profiled
# file's stored picture showed in both builds; grey 0 at 0.5 / 2 / 5 s in every run.
#
# 4 Jan, BENCH_ONLY="psd psdprofile", cores 4-5, runs of each build in turn (load 7-30);
# baseline: main's build at 4479d07a; this: the PSD read in place from the system's cache
# (mapped, not copied into fresh memory), raw tiles written once into memory made present in one
# call, profiled colours through Little CMS packed as RGB. Settled / cpu ms, each run:
#   open 30-layer PSD            2704 / 3660, 2937 / 4080  ->  2316 / 2840, 2370 / 2890  (the read alone)
#   open 30-layer PSD            2554 / 3290, 2783 / 3560, 2805 / 3850, 2566 / 3410
#                            ->  2672 / 2750, 2477 / 2610, 2687 / 3010, 2766 / 3120
#   open 30-layer PSD, profile   5278 / 8640, 6316 / 9890, 5934 / 9930, 5714 / 9470
#                            ->  6361 / 8700, 4449 / 6670, 6076 / 8680, 4726 / 7040
# The processor time falls by 0.6-0.9 s on both files; the settled time moves less than the
# runs spread. Whole at 0.73-0.87 s in both; settled screenshots equal (AE 0).
#
# 4 Jan, BENCH_ONLY="psd psdprofile", cores 4-5, two runs of each build in turn, twice (load 8-29);
# baseline: main's build at fc5c816f; this: profiled colours through Little CMS's own 8-bit
# matrix-shaper arithmetic evaluated here (its bytes, checked against it when the profile is
# first used), layer thumbnails sampled from the tiles' own bytes. Settled / cpu ms, each run:
#   open 30-layer PSD            2640 / 3030, 2747 / 3350, 2371 / 2580, 2402 / 2670
#                            ->  2583 / 2900, 2776 / 3280, 3190 / 3350, 2453 / 2710
#   open 30-layer PSD, profile   4726 / 7070, 5128 / 7810, 4919 / 7210, 4689 / 7080
#                            ->  4061 / 4700, 3716 / 5080, 3200 / 3830, 3652 / 4550
# The profiled file now settles 0.75-1.5 s after the plain one (2.1-2.6 s before) on 2.3-3.3 CPU s
# less; the plain file moves within the runs' spread. Whole at 0.80-0.93 s in both; settled
# screenshots of both files equal (AE 0).
#
# 5 Jan, BENCH_ONLY="psd", cores 6-7, three runs of each build in turn (load 15-20); baseline:
# main's build at be12e9da; this: the PSD's layer records are read and its layer bytes brought
# in beside the stored picture's decode instead of after it. Whole / click / settled / cpu ms:
#   open 30-layer PSD   991 / 55 / 3749 / 5200, 1044 / 55 / 4199 / 5770, 1108 / 78 / 4052 / 5900
#                   -> 1038 / 75 / 3480 / 5030, 1066 / 99 / 3976 / 5680, 1064 / 83 / 3839 / 5700
# Settled 0.21-0.27 s sooner in each pair; whole and clicks within the runs' spread. Where the
# rest goes (perf, the real window, the file in the page cache): 0.55 s from Return until the
# file panel hands the path over (the panel's own), 0.4 s the stored picture (decode 0.2, the
# preview's reduction 0.08), 1.5 s the layers made into tiles on both cores, then 0.7 s of layer
# thumbnails on the window's thread beside the renderer's composite.
#
# 5 Jan, BENCH_ONLY="psd", cores 10-11, three runs of each build in turn (load 10-11); baseline:
# main's build at e012a8ed; this: a layer's channels woven sixteen pixels at a time, and its
# rows decoded straight into the raw blocks of the tiles they cover (no band copied between).
# Whole / click / settled / cpu ms:
#   open 30-layer PSD   1072 / 70 / 3565 / 5190, 1050 / 72 / 25170 / 5400, 1072 / 109 / 3808 / 5340
#                   -> 1116 / 74 / 3236 / 4280, 1071 / 67 / 3343 / 4300, 1192 / 74 / 3992 / 5010
# (the baseline's 25170 is one late change of the window, not of the canvas). An earlier run of
# the same pair: settled 3784-3895 -> 3292-3606, cpu 5470-5640 -> 4520-4750; the weaving alone:
# 3471-4078 -> 3130-3361, cpu 4950-5370 -> 4270-4570. Grey 0 at 0.5 / 2 / 5 s in every run.
# Where the time went before (perf, the baseline's code): 0.55 s the file panel's own, 0.8 s the
# stored picture and the records, 1.9 s the layers' tiles on both cores (a third of it the byte-
# at-a-time weave, a tenth the band's copy; what is left is mostly fresh tile pages zeroed by the
# kernel and the tiles' premultiply), 0.8 s the renderer's composite.#
# 4 Jan, BENCH_ONLY="tabs portrait", cores 2-4, one run of each build in turn (load 7-26);
# baseline: main's build at 46595252; this: a tab brought back shows its own canvas area as it
# left it while its canvas is made again. band / edited / settled ms (whole 0 and no grey at
# 0.5, 2 or 5 s in every row of both; this bench's grey is the undrawn field, not the backdrop):
#   tab to 8000^2 (shown before)   0.934 / 163 / 213  ->  0.000 /  53 / 103
#   back to 10 layers              0.000 / 117 / 167  ->  0.000 / 104 / 154
#   back to 27 layers              0.938 / 159 / 209  ->  0.000 / 105 / 155
#   tab to 10 layers (first)       0.934 / 381 / 431  ->  0.934 / 326 / 376
#   tab to 27 layers (first)       0.938 / 781 / 936  ->  0.938 / 702 / 858
# The baseline's band on a return was the canvas area's backdrop while the texture was made;
# a first showing still has it in both (no picture of its own yet).
#
# 4 Jan, BENCH_ONLY="resize edits create reopen tabs", cores 2-3, one run of each build in turn
# (load 22-30 on 15 cores shared with seven other sessions); baseline: main's build at 4479d07a;
# this: Image Size makes the new canvas in bands of tile rows on the pool. whole / band /
# edited / settled / cpu ms (grey 0 at 0.5, 2 and 5 s in every row of both but where noted):
#   image size 4096->16384   0 / 0.003 /  119 / 7048 / 12290  ->  0 / 0.003 /  116 / 4384 /  7860
#   image size 4096->8000    0 / 0.029 / 1433 / 2087 /  3560  ->  0 / 0.029 /  870 / 1532 /  2460
#   gaussian r=50 8000^2     0 / 0.048 / 2579 / 3330 /  6180  ->  0 / 0.048 / 3540 / 4418 /  8240
#   undo / redo gaussian     edited 270 / 379, settled 865 / 921  ->  321 / 407, 981 / 1155
#   create 16384^2         221 / 0.997 / 1265 / 1315 /  4450  ->  1008 (grey 1.0 at 0.5 s) / 0.997 / 1206 / 1256 / 5760
#   reopen 16384^2           0 / 0.939 / 1091 / 2475 /  5440  ->  0 / 0.939 / 1343 / 2507 /  5740
#   tab to 10 layers         0 / 0.934 /  495 /  597 /  1100  ->  0 / 0.934 /  504 /  605 /  1030
#   tab to 8000^2            0 / 0.000 /   54 /  104 /   690  ->  0 / 0.000 /   55 /  105 /   580
#   back to 10 layers        0 / 0.000 /  109 /  159 /   680  ->  0 / 0.000 /  162 /  212 /   640
# Clicks 26-174 ms in both. Frames from Apply to the first 16384^2 frame: 136, longest gap
# 159 ms -> 59, longest gap 180 ms (the resize ends sooner, so fewer frames). The resized board
# fitted looks as it did, so the resize rows' edited figure is the dialog closing; settled is
# the new canvas sharp. The blur, its undo and create run no code this change touched. A second
# run, BENCH_ONLY="resize edits create", load 17-21:
#   image size 4096->16384   0 / 0.000 /   57 / 5451 /  9530  ->  0 / 0.000 /   54 / 3801 /  6860
#   image size 4096->8000    0 / 0.022 / 1201 / 2023 /  3450  ->  0 / 0.029 /  870 / 1604 /  2640
#   gaussian r=50 8000^2     0 / 0.048 / 3213 / 3965 /  7460  ->  0 / 0.048 / 3090 / 3885 /  7180
#   create 16384^2         212 / 0.997 / 1244 / 1294 /  4310  ->  271 / 0.997 / 1205 / 1255 /  3970
# (no grey at 0.5 s in either create: the first run's was that run's alone); frames from Apply
# 110, longest gap 97 ms -> 59, 45 ms. Screenshots of the status line one after another after Apply:
# the baseline's progress stood at 22 % through all of them, this build's went 5 % to 34 %; the
# settled windows are the same (AE 0).
#
set -eu
. "$(dirname "$0")/window_bench_common.sh"
window_bench_arguments 0-2 "$@"
start_window_bench canvas_fill

documents() {
  if wanted open || wanted reopen; then "$probe" save-new 16384 16384 1 "$dir/big.quoril" --noise 5 > /dev/null; fi
  if wanted open; then "$new" --export "$dir/big.png" "$dir/big.quoril" > /dev/null; fi
  if ! wanted reopen; then rm -f "$dir/big.quoril"; fi
  if wanted psd || wanted psdprofile; then
    "$probe" save-new 4096 4096 30 "$dir/layers30.quoril" --noise 9 > /dev/null
    "$new" --export "$dir/layers30.psd" "$dir/layers30.quoril" > /dev/null
    rm -f "$dir/layers30.quoril"
  fi
  if wanted psdprofile; then
    # The same file with an Adobe RGB profile in place of its own (image resource 1039): its layers and
    # its stored picture are read through the profile, and the open notes the conversion.
    icc=${BENCH_RGB_PROFILE:-/usr/share/color/icc/ghostscript/a98.icc}
    [ -f "$icc" ] || { echo "skipped: the profile row needs an RGB profile at $icc"; exit 77; }
    python3 - "$dir/layers30.psd" "$dir/layers30p.psd" "$icc" <<'EOF_PY'
import shutil, struct, sys
src, dst, icc = sys.argv[1], sys.argv[2], open(sys.argv[3], 'rb').read()
with open(src, 'rb') as f, open(dst, 'wb') as o:
    o.write(f.read(26))
    modes = struct.unpack('>I', f.read(4))[0]
    o.write(struct.pack('>I', modes) + f.read(modes))
    length = struct.unpack('>I', f.read(4))[0]
    res, kept, at = f.read(length), b'', 0
    while at + 12 <= len(res):  # every resource but the profile the export wrote
        rid = struct.unpack('>H', res[at + 4:at + 6])[0]
        name = res[at + 6] + 1
        name += name % 2
        size = struct.unpack('>I', res[at + 6 + name:at + 10 + name])[0]
        end = at + 10 + name + size + size % 2
        if rid != 1039: kept += res[at:end]
        at = end
    block = b'8BIM' + struct.pack('>HHI', 1039, 0, len(icc)) + icc + b'\0' * (len(icc) % 2)
    o.write(struct.pack('>I', len(kept) + len(block)) + kept + block)
    shutil.copyfileobj(f, o, 16 << 20)
EOF_PY
    wanted psd || rm -f "$dir/layers30.psd"
  fi
  if wanted tabs; then
    "$probe" save-new 4096 4096 10 "$dir/layers10.quoril" --noise 5 > /dev/null
    "$probe" save-new 8000 8000 1 "$dir/d8000.quoril" --noise 3 > /dev/null
  fi
  if wanted portrait; then
    "$probe" save-new 5000 7000 27 "$dir/portrait.quoril" --noise 11 > /dev/null
    [ -f "$dir/d8000.quoril" ] || "$probe" save-new 8000 8000 1 "$dir/d8000.quoril" --noise 3 > /dev/null
  fi
  if wanted edits || wanted resize; then
    # Squares of 240 pixels in two colours: a blur shows at any zoom, unlike noise's.
    command -v convert > /dev/null 2>&1 || { echo "skipped: the edits need ImageMagick's convert"; exit 77; }
    convert -size 256x256 pattern:checkerboard -auto-level +level-colors 'rgb(220,60,40)','rgb(30,90,200)' \
      -filter point -resize 4096x4096! "$dir/board.png"
    "$probe" convert "$dir/board.png" "$dir/board.quoril" > /dev/null
  fi
}
make_documents documents

# New at 16384^2, filled in as the stall bench fills it in (xdotool's type ends each command).
newdoc='xdotool mousemove --window $WIN 640 700 click 1 key ctrl+n sleep 1 mousemove --window $WIN 593 314 click --repeat 2 1 sleep 0.4 key ctrl+a type 16384 && sleep 0.2 && xdotool key Tab sleep 0.4 key ctrl+a type 16384 && xdotool key Return sleep 0.6'
create='xdotool mousemove --window $WIN 787 586 click 1'
tab1='xdotool mousemove --window $WIN 12 78 click 1'
tab2='xdotool mousemove --window $WIN 94 78 click 1'
title='xdotool getwindowname $WIN > "'"$dir"'/title"'
# File > Open's panel, the 30-layer PSD's path typed into it: the timed step is its Return.
openpanel="xdotool key ctrl+o && timeout 20 xdotool search --sync --name '^Open\$' windowfocus --sync && sleep 0.5 && xdotool key ctrl+a type '$dir/layers30.psd'"
openpanel_profiled=$(echo "$openpanel" | sed 's/layers30[.]psd/layers30p.psd/')
imagesize="xdotool key ctrl+k sleep 0.5 type 'Image Size' && sleep 0.3 && xdotool key Return sleep 1 mousemove --window \$WIN 650 347 click --repeat 2 1 sleep 0.4 key ctrl+a type 8000"
imagesize16k=$(echo "$imagesize" | sed 's/type 8000$/type 16384/')
apply='xdotool mousemove --window $WIN 778 536 click 1'
# The frames of the trace after its line FROM until the first at SIZE: their count and the
# longest time between two of them.
frames_until() {
  awk -v from="$1" -v size="$2" -v row="$3" '
    NR <= from || done { next }
    { if (last != "" && $1 - last > gap) gap = $1 - last
      last = $1; ++n
      if ($2 == size) done = 1 }
    END { if (!done) { printf "%s: no frame showed %s\n", row, size > "/dev/stderr"; exit 1 }
          printf "%-24s frames %4d, longest gap %6.0f ms\n", row, n, gap }' "$4"
}
gaussian='xdotool mousemove --window $WIN 214 14 click 1 sleep 0.6 mousemove --window $WIN 251 79 click 1 sleep 1.5 mousemove --window $WIN 569 312 click --repeat 2 1 sleep 0.4 key ctrl+a type 50'
expect_size() {
  size=$(HOME="$dir/make" XDG_CONFIG_HOME="$dir/make/config" "$probe" open "$1" | grep -o '[0-9]*x[0-9]*' | head -1)
  [ "$size" = "$2" ] || { echo "$3: the document is $size, not $2"; cat "$dir"/*.rows; exit 1; }
}
expect_title() {
  grep -q "$1" "$dir/title" 2> /dev/null || { echo "$2: the window shows \"$(cat "$dir/title" 2> /dev/null)\", not $1"; exit 1; }
}

watch() {
  name="$1"
  shift
  rm -rf "$dir/home"
  mkdir -p "$dir/home/config"
  HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" taskset -c "$cores" "$dir/canvas_fill" "$@" |
    grep -v "^~" >> "$dir/$name.rows" || true
}
for run in $(seq "$runs"); do
  for build in new old; do
    eval "program=\$$build"
    if wanted open; then
      watch "$build" "open 16384^2 PNG" 60 "" -- "$program" "$dir/big.png"
      # A picture opens as a new document of its own: the row itself says whether it showed.
      tail -1 "$dir/$build.rows" | awk '$(NF - 9) < 0 { exit 1 }' || { echo "open: the picture never showed"; exit 1; }
    fi
    if wanted create; then
      watch "$build" "~new" 4 "$newdoc" "create 16384^2" 30 "$create" "~title" 1 "$title" -- "$program"
      expect_title Untitled create
    fi
    if wanted reopen; then
      watch "$build" "reopen 16384^2" 30 "" "~title" 1 "$title" -- "$program" "$dir/big.quoril"
      expect_title big reopen
    fi
    if wanted psd; then
      watch "$build" "~settle" 3 "" "~open panel" 8 "$openpanel" "open 30-layer PSD" 30 'xdotool key Return' \
        "~title" 1 "$title" -- "$program"
      expect_title layers30 psd
    fi
    if wanted psdprofile; then
      watch "$build" "~settle" 3 "" "~open panel" 8 "$openpanel_profiled" "open 30-layer PSD, profile" 30 \
        'xdotool key Return' "~title" 1 "$title" -- "$program"
      expect_title layers30p psdprofile
    fi
    if wanted tabs; then
      watch "$build" "~settle" 60 "" "tab to 10 layers" 15 "$tab1" "tab to 8000^2" 15 "$tab2" \
        "back to 10 layers" 15 "$tab1" "~title" 1 "$title" -- "$program" "$dir/layers10.quoril" "$dir/d8000.quoril"
      expect_title layers10 tabs
    fi
    if wanted portrait; then
      watch "$build" "~settle" 60 "" "tab to 27 layers 5000x7000" 15 "$tab1" "~away" 15 "$tab2" \
        "back to 27 layers" 15 "$tab1" "~title" 1 "$title" -- \
        "$program" "$dir/portrait.quoril" "$dir/d8000.quoril"
      expect_title portrait portrait
    fi
    if wanted edits; then
      cp "$dir/board.quoril" "$dir/work.quoril"  # the watch saves the edited document
      watch "$build" "~settle" 15 "" "~image size" 5 "$imagesize" "image size 4096->8000" 25 \
        'xdotool mousemove --window $WIN 778 536 click 1' "~gaussian" 25 "$gaussian" \
        "gaussian r=50 8000^2" 30 'xdotool key Return' "undo gaussian" 20 'xdotool key ctrl+z' \
        "redo gaussian" 20 'xdotool key ctrl+shift+z' "~save" 20 'xdotool key ctrl+s' -- "$program" "$dir/work.quoril"
      expect_size "$dir/work.quoril" 8000x8000 "edits ($build)"
    fi
    if wanted resize; then
      cp "$dir/board.quoril" "$dir/work.quoril"
      rm -f "$dir/frames"
      QUORIL_FRAME_TRACE="$dir/frames" watch "$build" "~settle" 15 "" "~image size" 5 "$imagesize16k" \
        "image size 4096->16384" 40 "wc -l < '$dir/frames' > '$dir/from'; $apply" "~save" 30 'xdotool key ctrl+s' \
        -- "$program" "$dir/work.quoril"
      expect_size "$dir/work.quoril" 16384x16384 "resize ($build)"
      frames_until "$(cat "$dir/from")" 16384x16384 "image size 4096->16384" "$dir/frames" >> "$dir/$build.frames"
    fi
  done
done

# Every run's rows, then each row's figures, both builds side by side: the middle run's by its
# whole time (a run never whole counts as the slowest).
echo "baseline runs:"; cat "$dir/old.rows"; echo "this build's runs:"; cat "$dir/new.rows"
if wanted resize; then echo "baseline's frames:"; cat "$dir/old.frames"; echo "this build's frames:"; cat "$dir/new.frames"; fi
head="shown grey@.5  @2    @5   whole click  band edited settled   cpu"
printf '%-22s %-68s %-68s\n' "" "baseline" "this"
printf '%-22s %-68s %-68s\n' "row" "$head" "$head"
awk '
  { name = $1; for (i = 2; i <= NF - 10; ++i) name = name " " $i
    line = sprintf("%5d %6.3f %6.3f %6.3f %6d %5d %6.3f %6d %7d %6d", $(NF - 9), $(NF - 8), $(NF - 7), $(NF - 6), $(NF - 5),
                   $(NF - 4), $(NF - 3), $(NF - 2), $(NF - 1), $NF)
    key = $(NF - 5) < 0 ? 1e9 : $(NF - 5) }
  FILENAME ~ /old.rows$/ { k = ++no[name]; ol[name, k] = line; ok[name, k] = key
                           if (!(name in seen)) { seen[name] = 1; order[++n] = name } }
  FILENAME ~ /new.rows$/ { k = ++nw[name]; wl[name, k] = line; wk[name, k] = key }
  function middle(lines, keys, name, count,   i, j, t, idx) {
    for (i = 1; i <= count; ++i) idx[i] = i
    for (i = 1; i <= count; ++i) for (j = i + 1; j <= count; ++j)
      if (keys[name, idx[j]] < keys[name, idx[i]]) { t = idx[i]; idx[i] = idx[j]; idx[j] = t }
    return count ? lines[name, idx[int((count + 1) / 2)]] : ""
  }
  END { for (i = 1; i <= n; ++i) printf "%-22s %-68s %-68s\n", order[i], middle(ol, ok, order[i], no[order[i]]),
                                        middle(wl, wk, order[i], nw[order[i]]) }
' "$dir/old.rows" "$dir/new.rows"
