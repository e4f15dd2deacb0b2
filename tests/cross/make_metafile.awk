# Writes a metafile whose every line leans on extended-precision rounding: text at many
# sizes, spacings, styles and directions (one-byte and two-byte, Greek letters among them),
# moves, circles, rectangles and polygons with fills, at random coordinates.
# Usage: awk -v seed=N -v lines=N -f make_metafile.awk > file.zmf
function rand_int(lo, hi) { return lo + int(rand() * (hi - lo + 1)) }
BEGIN {
    srand(seed);
    printf " Zorvic ZMF file\ncross check\nI\nO,1,2,\n";
    split("ijl|ft,.r\"*cks0123456789~<>FTZABEKPSVXY&@%CDHNRUGOQMmW_\\", chars, "");
    for (i = 0; i < lines; i++) {
        kind = rand_int(0, 9);
        if (kind <= 3) {
            printf "F,8,%d,%d,0,0,%d,%d,%d,%d,\n", rand_int(0, 4), rand_int(0, 3), rand_int(0, 7),
                   rand_int(0, 1), rand_int(50, 9999), rand_int(-3000, 3000);
            text = "";
            n = rand_int(1, 12);
            for (k = 0; k < n; k++) text = text chars[rand_int(1, length(chars))];
            printf "S,-1,%s,\n", text;
            if (kind == 3) printf "K,-1,\203\277\202\240\203\237,\n";
        } else if (kind == 4) {
            printf "N,2,%d,%d,\n", rand_int(-3000, 3000), rand_int(-3000, 3000);
        } else if (kind == 5) {
            printf "C,4,%d,%d,%d,%d,\n", rand_int(-32768, 32767), rand_int(-32768, 32767),
                   rand_int(0, 3000), rand_int(0, 1);
        } else if (kind == 6) {
            printf "B,5,%d,%d,%d,%d,%d,\n", rand_int(0, 30000), rand_int(0, 30000),
                   rand_int(0, 30000), rand_int(0, 30000), rand_int(0, 1);
        } else if (kind == 7) {
            n = rand_int(2, 8);
            printf "D,%d,%d,1,", 2 * n + 3, n;
            cx = rand_int(2000, 28000); cy = rand_int(2000, 28000);
            for (k = 0; k < n; k++) printf "%d,%d,", cx + rand_int(-2000, 2000), cy + rand_int(-2000, 2000);
            printf "\n";
        } else {
            printf "M,2,%d,%d,\nT,2,%d,%d,\n", rand_int(-32768, 32767), rand_int(-32768, 32767),
                   rand_int(-32768, 32767), rand_int(-32768, 32767);
        }
    }
    printf "E\n";
}
