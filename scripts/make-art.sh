#!/usr/bin/env bash
# Draws the launcher's pictures from shapes and seeded noise (no fonts, no outside art):
# the logo, an icon and a cover per art slug, the background and the program icons.
# Deterministic: the same ImageMagick and cwebp give the same bytes. Run from anywhere.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
art="$root/ui/art"
icons="$root/icons"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$art" "$icons"

# Reproducible PNG intermediates: no timestamps, no ancillary chunks.
png() { convert "$@" -strip -define png:exclude-chunks=date,time,tIME "$work/out.png"; }
webp() { cwebp -quiet -q "${2:-86}" -m 6 -metadata none "$work/out.png" -o "$1"; }

BG='#021d1f'; SURFACE='#07292a'; LINE='#1f5250'; ACCENT='#71f6c9'; INK='#01110f'

# The mark: a ring with a cut and a tail, on a rounded dark tile.
draw_mark() { # size out
  local s=$1 out=$2
  convert -size "${s}x${s}" xc:none \
    -fill "$SURFACE" -draw "roundrectangle 0,0 $((s-1)),$((s-1)) $((s/5)),$((s/5))" \
    \( -size "${s}x${s}" gradient:"$ACCENT"-'#1fb38a' \) -compose src-in -composite \
    -compose over \
    -fill none -stroke "$INK" -strokewidth $((s/9)) \
    -draw "arc $((s*22/100)),$((s*22/100)) $((s*78/100)),$((s*78/100)) 60,370" \
    -stroke "$INK" -strokewidth $((s/9)) \
    -draw "line $((s*56/100)),$((s*58/100)) $((s*78/100)),$((s*80/100))" \
    -fill "$INK" -stroke none \
    -draw "rectangle $((s*44/100)),$((s*44/100)) $((s*56/100)),$((s*56/100))" \
    -depth 8 -strip -define png:exclude-chunks=date,time,tIME "$out"
}

draw_mark 256 "$work/out.png"
webp "$art/logo.webp" 90

# Per slug: seed, two sky colours, ground colour, motif.
slugs=(survival skyblock techno creative minigames)
declare -A SEED=([survival]=11 [skyblock]=23 [techno]=37 [creative]=41 [minigames]=59)
declare -A SKY1=([survival]='#0b4d4a' [skyblock]='#1a3f73' [techno]='#3a2a5e' [creative]='#6b2f57' [minigames]='#5a4a12')
declare -A SKY2=([survival]='#71f6c9' [skyblock]='#8fd3ff' [techno]='#c59bff' [creative]='#ffa8c5' [minigames]='#ffd36b')
declare -A GROUND=([survival]='#14532d' [skyblock]='#3f6212' [techno]='#1e1b4b' [creative]='#4a044e' [minigames]='#422006')

# A motif in a 100 x 100 box, scaled by the caller.
motif() { # slug
  case $1 in
    survival) echo "polygon 10,90 38,40 52,62 68,28 92,90" ;;
    skyblock) echo "polygon 22,46 78,46 68,64 58,80 42,80 32,64" ;;
    techno) echo "circle 50,55 50,30" ;;
    creative) echo "polygon 18,82 30,60 70,20 82,32 42,72" ;;
    minigames) echo "roundrectangle 24,34 76,86 8,8" ;;
  esac
}
scaled_motif() { # slug scale dx dy
  local m; m=$(motif "$1")
  awk -v s="$2" -v dx="$3" -v dy="$4" -v m="$m" 'BEGIN {
    n = split(m, parts, " "); out = parts[1]
    for (i = 2; i <= n; i++) {
      split(parts[i], xy, ",")
      if (parts[1] == "roundrectangle" && i == n) { out = out " " int(xy[1]*s) "," int(xy[2]*s); continue }
      out = out " " int(xy[1]*s+dx) "," int(xy[2]*s+dy)
    }
    print out }'
}

# A blocky skyline polygon across the width: steps of one block, heights from a small LCG.
skyline() { # width height block seed base amplitude
  awk -v w="$1" -v h="$2" -v b="$3" -v seed="$4" -v base="$5" -v amp="$6" 'BEGIN {
    x = seed; y = base; out = "polygon 0," h
    for (i = 0; i * b < w; i++) {
      x = (x * 1103 + 12345) % 65536
      y += int((x % 5) - 2) * b / 2
      if (y < base - amp) y = base - amp; if (y > base + amp) y = base + amp
      out = out " " i*b "," int(h - y) " " (i+1)*b "," int(h - y)
    }
    print out " " w "," h }'
}

for slug in "${slugs[@]}"; do
  seed=${SEED[$slug]}
  # Icon 176 x 176: a sky tile with the motif in the accent ink.
  convert -size 176x176 gradient:"${SKY2[$slug]}"-"${SKY1[$slug]}" \
    \( -size 22x22 -seed "$seed" plasma:"${SKY1[$slug]}"-"${SKY2[$slug]}" -filter point -scale 176x176! \) \
    -compose blend -define compose:args=25 -composite -compose over \
    -fill "$INK" -draw "$(scaled_motif "$slug" 1.2 28 10)" \
    -fill "${GROUND[$slug]}" -draw "rectangle 0,150 175,175" \
    -strip -define png:exclude-chunks=date,time,tIME "$work/out.png"
  webp "$art/icon-$slug.webp" 88

  # Cover 1120 x 625: sky, the motif as a big sign in the sky, two block skylines.
  convert -size 1120x625 gradient:"${SKY1[$slug]}"-"${SKY2[$slug]}" \
    \( -size 70x39 -seed "$seed" plasma:"${SKY1[$slug]}"-"${BG}" -filter point -scale 1120x625! \) \
    -compose blend -define compose:args=30 -composite -compose over \
    -fill "$INK" -draw "$(scaled_motif "$slug" 3.4 700 40)" \
    -fill "${SKY1[$slug]}" -draw "$(skyline 1120 625 28 "$seed" 230 90)" \
    -fill "${GROUND[$slug]}" -draw "$(skyline 1120 625 40 $((seed * 7)) 130 60)" \
    -fill "$BG" -draw "$(skyline 1120 625 56 $((seed * 13)) 50 24)" \
    -strip -define png:exclude-chunks=date,time,tIME "$work/out.png"
  webp "$art/cover-$slug.webp" 80
done

# The background: the brand's dark water tone with seeded block noise, 1376 x 768 JPEG.
convert -size 86x48 -seed 7 plasma:"$SURFACE"-"$BG" -filter point -scale 1376x768! \
  \( -size 1376x768 radial-gradient:"$LINE"-"$BG" \) -compose multiply -composite \
  -strip -sampling-factor 4:2:0 -quality 84 "$root/ui/background.jpg"

# Program icons: the mark as PNG and as a multi-size ICO.
draw_mark 512 "$icons/icon.png"
for s in 16 32 48 64 128 256; do draw_mark "$s" "$work/mark-$s.png"; done
cp "$work/mark-16.png" "$icons/16x16.png"
cp "$work/mark-32.png" "$icons/32x32.png"
cp "$work/mark-128.png" "$icons/128x128.png"
convert "$work"/mark-{16,32,48,64,128,256}.png -strip "$icons/icon.ico"
echo "make-art: pictures written to ui/ and icons/"
