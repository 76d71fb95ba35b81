#!/usr/bin/env bash
# Draws the skin's pictures with ImageMagick (run by hand once; the PNGs are committed):
#   apt-get install imagemagick fonts-dejavu-core && bash skin/images/make_images.sh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
# A round badge: colour, glyph, size, file.
badge() {
  local color=$1 glyph=$2 size=$3 out=$4 big=$(( $3 * 4 ))
  convert -size ${big}x${big} xc:none -fill "$color" -draw "circle $((big/2)),$((big/2)) $((big/2)),2" \
    -font "$font" -fill white -pointsize $((big*5/8)) -gravity center -annotate +0+$((big/40)) "$glyph" \
    -resize ${size}x${size} "$out"
}
badge '#E04848' '✕' 40 MessageBox/error.png
badge '#2E9E5B' '✓' 40 MessageBox/confirmation.png
badge '#1E88D4' 'i' 40 MessageBox/information.png
badge '#1E88D4' '?' 40 MessageBox/question.png
# The warning sign: an amber triangle with "!".
convert -size 160x160 xc:none -fill '#F0A020' -stroke '#F0A020' -strokewidth 14 -draw "stroke-linejoin round polygon 80,14 150,142 10,142" \
  -font "$font" -fill white -stroke none -pointsize 96 -gravity center -annotate +0+14 '!' -resize 40x40 MessageBox/warning.png
# The program's mark: a shield, light on the blue caption, blue on light captions.
shield() {
  local outer=$1 inner=$2 size=$3 out=$4
  convert -size 128x128 xc:none -fill "$outer" -draw "path 'M 64,6 L 116,24 L 112,70 Q 104,104 64,122 Q 24,104 16,70 L 12,24 Z'" \
    -fill "$inner" -draw "path 'M 64,22 L 100,35 L 97,68 Q 91,94 64,108 Z'" -resize ${size}x${size} "$out"
}
shield '#1E6FB8' '#8CC3EE' 20 logo.png
shield '#FFFFFF' '#1E6FB8' 32 logo_large.png
# Node expander: closed (pointing right) and open (pointing down), 16 px each.
convert -size 64x64 xc:none -fill '#707A84' -draw "polygon 22,14 46,32 22,50" /tmp/expand0.png
convert -size 64x64 xc:none -fill '#707A84' -draw "polygon 14,22 50,22 32,46" /tmp/expand1.png
convert /tmp/expand0.png /tmp/expand1.png +append -resize 32x16 expand_flag.png
# The bullet before the current language.
convert -size 64x64 xc:none -fill '#1E88D4' -draw "circle 32,32 32,18" -resize 16x16 point.png
# Menu pictures.
badge '#1E88D4' '?' 16 menu_help.png
badge '#2E9E5B' 'A' 16 menu_language.png
badge '#7A5FC8' 'Q' 16 menu_faq.png
badge '#1E6FB8' 'i' 16 menu_about.png
badge '#F08A24' '@' 16 menu_support.png
badge '#8A949E' '✕' 16 menu_exit.png
convert -size 250x9 xc:none -fill "#E4E8EC" -draw "rectangle 12,4 238,4" menu_separator.png
# Category cards: a rounded tile with a glyph.
tile() {
  local color=$1 glyph=$2 out=$3
  convert -size 192x192 xc:none -fill "$color" -draw "roundrectangle 4,4 188,188 36,36" \
    -font "$font" -fill white -pointsize 110 -gravity center -annotate +0+6 "$glyph" -resize 48x48 "$out"
}
tile '#2E9E5B' '▲' cat_photo.png
tile '#E0558A' '♪' cat_audio.png
tile '#7A5FC8' '▶' cat_video.png
tile '#1E88D4' '≡' cat_document.png
tile '#F08A24' 'Z' cat_archive.png
tile '#8A949E' '…' cat_other.png
# Drives in the disk list.
drive() {
  local color=$1 mark=$2 out=$3
  convert -size 96x96 xc:none -fill "$color" -draw "roundrectangle 8,24 88,76 10,10" \
    -fill white -draw "circle 72,50 72,44" -font "$font" -fill white -pointsize 30 -annotate +18+62 "$mark" -resize 24x24 "$out"
}
drive '#1E88D4' 'SD' removable_drive.png
drive '#5E6873' 'HD' physical_drive.png
drive '#2E9E5B' 'U' drive_usb.png
drive '#8A949E' '' drive.png
# The banner behind the page texts (stretched), and the page pictures on it.
convert -size 60x600 gradient:'#E3F1FB'-'#F7FBFE' -rotate -90 -resize 600x60! banner_bg.png
convert -size 60x600 gradient:'#FCEBDC'-'#FEF8F3' -rotate -90 -resize 600x60! banner_bg2.png
convert -size 60x600 gradient:'#E2F2DF'-'#F6FBF5' -rotate -90 -resize 600x60! banner_bg1.png
page_badge() {
  local color=$1 glyph=$2 out=$3
  convert -size 200x200 xc:none -fill "$color" -draw "circle 100,100 100,4" \
    -font "$font" -fill white -pointsize 120 -gravity center -annotate +0+4 "$glyph" -resize 50x50 "$out"
}
# A magnifying glass on the scan page.
convert -size 200x200 xc:none -fill '#1E88D4' -draw "circle 100,100 100,4" \
  -fill none -stroke white -strokewidth 16 -draw "circle 88,88 88,48" -draw "line 118,118 150,150" -resize 50x50 scan_files.png
page_badge '#E47100' '≡' advance_scan.png
page_badge '#316D1E' '✓' recover_file.png
# List header backgrounds: plain, and with the ascending or descending mark in the last 13 px.
convert -size 120x28 gradient:'#FAFBFC'-'#EEF1F4' -fill '#DDE2E6' -draw "rectangle 0,27 119,27" -draw "rectangle 119,4 119,23" list_header_bg.png
convert list_header_bg.png -fill '#707A84' -draw "polygon 108,17 112,11 116,17" list_header_asc.png
convert list_header_bg.png -fill '#707A84' -draw "polygon 108,11 112,17 116,11" list_header_desc.png
# Check box states in one strip (12 px each, row at y 22): unticked, hot, pushed, disabled, ticked.
box() { echo "roundrectangle $1,22 $(( $1 + 11 )),33 2,2"; }
convert -size 60x34 xc:none \
  -fill white -stroke '#9AA4AE' -draw "$(box 0)" -stroke '#1E88D4' -draw "$(box 12)" \
  -fill '#E8F2FB' -draw "$(box 24)" -fill '#EEF0F2' -stroke '#C5CCD2' -draw "$(box 36)" \
  -fill '#1E88D4' -stroke '#1E88D4' -draw "$(box 48)" \
  -fill none -stroke white -strokewidth 1.6 -draw "polyline 50.5,27.5 53,30.5 57.5,24.5" checkbox.png
# Pictures of the scan tab: scanning and image creation.
page_badge '#1E88D4' '▶' btn_scan.png && convert btn_scan.png -resize 32x32 btn_scan.png
convert -size 112x128 xc:none -fill '#1E88D4' -draw "roundrectangle 8,8 104,120 12,12" -fill white -draw "rectangle 28,30 84,38" -draw "rectangle 28,54 84,62" -draw "rectangle 28,78 64,86" -resize 28x32 btn_create_image.png
# The program's icon (window and desktop menu): the blue shield on a white rounded square.
icon() {
  local size=$1 out=$2
  convert -size 256x256 xc:none -fill white -draw "roundrectangle 8,8 248,248 44,44" \
    -fill '#1E6FB8' -draw "path 'M 128,28 L 218,60 L 212,138 Q 198,196 128,230 Q 58,196 44,138 L 38,60 Z'" \
    -fill '#8CC3EE' -draw "path 'M 128,56 L 192,79 L 187,136 Q 177,178 128,203 Z'" -resize ${size}x${size} "$out"
}
icon 64 app_icon.png
icon 256 ../../app/palisade/palisade.png
# File icons of the result views (16 px): a sheet with its category's colour and mark, a folder,
# and each file icon again with a red "!" for a file whose content check failed ("_error").
mkdir -p FileIcon
sheet() {
  local color=$1 glyph=$2 out=$3
  convert -size 64x64 xc:none -fill white -stroke '#8A949E' -strokewidth 3 \
    -draw "path 'M 12,4 L 40,4 L 52,16 L 52,60 L 12,60 Z'" -fill "$color" -stroke none -draw "rectangle 14,30 50,58" \
    -font "$font" -fill white -pointsize 26 -gravity center -annotate +0+13 "$glyph" -resize 16x16 "$out"
}
sheet '#2E9E5B' '▲' FileIcon/image.png
sheet '#E0558A' '♪' FileIcon/music.png
sheet '#7A5FC8' '▶' FileIcon/video.png
sheet '#1E88D4' '≡' FileIcon/doc.png
sheet '#F08A24' 'Z' FileIcon/zip.png
sheet '#5E6873' '›' FileIcon/exe.png
sheet '#8A949E' '' FileIcon/default.png
convert -size 64x64 xc:none -fill '#E0A526' -draw "roundrectangle 4,10 30,22 4,4" \
  -fill '#F2C14E' -draw "roundrectangle 4,16 60,56 5,5" -resize 16x16 FileIcon/folder.png
for icon in image music video doc zip exe default; do
  convert FileIcon/$icon.png -scale 400% \
    -fill '#D32F2F' -stroke white -strokewidth 3 -draw "circle 44,44 44,24" \
    -fill white -stroke none -draw "rectangle 41,31 47,47" -draw "rectangle 41,52 47,57" -resize 16x16 FileIcon/${icon}_error.png
done
