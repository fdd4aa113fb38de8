#!/usr/bin/env bash
# What screenshots.sh runs on the virtual display (DISPLAY set).
set -euo pipefail
work="$GLIMMET_SHOTS_WORK"
out="$GLIMMET_SHOTS_OUT"
bin="$work/glimmet/bin"

# The pages, from a local server on a free port.
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
# A copy, since one page is changed on the way.
cp -r "$GLIMMET_SHOTS_SITE" "$work/site"
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/site" >/dev/null 2>&1 &
server=$!
# The server answers before the first window asks.
for _ in $(seq 100); do
    python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/board.html', timeout=1)" \
        2>/dev/null && break
    sleep 0.1
done
glimmet=
notifier=
cleanup() {
    [ -n "$glimmet" ] && kill "$glimmet" 2>/dev/null && wait "$glimmet" 2>/dev/null
    [ -n "$notifier" ] && kill "$notifier" 2>/dev/null && wait "$notifier" 2>/dev/null
    [ -n "${tray:-}" ] && kill "$tray" 2>/dev/null
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null || true
}
trap cleanup EXIT

# The fixture settings: two entries open at start-up, placed beside the list.
sed "s/@PORT@/$port/g" "$GLIMMET_SHOTS_SITE/../GLIMMET.INI" >"$bin/GLIMMET.INI"

# One line per window: its id, then its title.
windows() { for id in $(xdotool search --onlyvisible --pid "$glimmet" --name . 2>/dev/null); do
    echo "$id $(xdotool getwindowname "$id")"; done; }
wait_for() {  # title pattern → window id
    for _ in $(seq 100); do
        local id
        id="$(windows | awk -v pat="$1" '{ id = $1; $1 = ""; if (substr($0, 2) ~ pat) { print id; exit } }')"
        if [ -n "$id" ]; then echo "$id"; return 0; fi
        sleep 0.1
    done
    echo "screenshots: no window titled like '$1'" >&2
    return 1
}
# Saves the frame of window id (the window manager's parent of it) as file.
shoot() {
    local id="$1" file="$2" frame
    frame="$(xwininfo -id "$id" -children | awk '/Parent window id:/ { print $4 }')"
    [ "$frame" = "$(xwininfo -root | awk '/Window id:/ { print $4 }')" ] && frame="$id"
    import -window "$frame" "$out/$file"
    echo "made $out/$file"
}
click() {  # window id, x, y in its client area
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

# A tray (XEmbed) at the top right, for the tray icon.
trayer --edge top --align right --widthtype request --height 28 --SetDockType false --SetPartialStrut false \
    --transparent false >"$work/trayer.log" 2>&1 &
tray=$!
"$bin/glimmet" DELAYOFF >"$work/glimmet.log" 2>&1 &
glimmet=$!
main="$(wait_for '^Glimmet Ver')"
wait_for '^サーバー状況 [0-9]' >/dev/null
wait_for '^問い合わせ [0-9]' >/dev/null
sleep 2  # the pages draw
# The desktop area with the three windows.
import -window root -crop 1000x420+0+0 "$out/main-and-pages.png"
echo "made $out/main-and-pages.png"
shoot "$main" main-window.png

# The tray icon's menu, the right button on the icon.
panel="$(xdotool search --name '^panel$' | head -1)"
eval "$(xwininfo -id "$panel" | awk '/Absolute upper-left X/ { print "tx=" $4 } /Absolute upper-left Y/ { print "ty=" $4 }
    /Width:/ { print "tw=" $2 } /Height:/ { print "th=" $2 }')"
xdotool mousemove $((tx + tw / 2)) $((ty + th / 2)) click 3
sleep 1
import -window root -crop 300x200+$((tx + tw - 300))+0 "$out/tray-menu.png"
echo "made $out/tray-menu.png"
xdotool key Escape
sleep 0.3

# The editor, with the first row's entry, folded and unfolded. Edit is at
# 2880, 3360 twips, 735 x 375: (216, 236) pixels is its middle.
xdotool windowactivate --sync "$main"
click "$main" 216 236
editor="$(wait_for '^新規作成・編集$')"
sleep 0.5
shoot "$editor" editor.png
# The fold button: 2280, 1680 twips, 495 x 300.
click "$editor" 168 122
sleep 0.5
shoot "$editor" editor-unfolded.png
# キャンセル: 2880, 1560 twips, 1215 x 375.
click "$editor" 232 116
sleep 0.5

# The preferences: Custom at 5640, 3360 twips, 735 x 375.
click "$main" 400 236
custom="$(wait_for '^環境設定$')"
sleep 0.5
shoot "$custom" preferences.png
click "$custom" 144 76  # キャンセル: 1560, 960 twips, 1215 x 375
sleep 0.3

# A web window zoomed to 130 % with its menu open (the right button on the page).
queue="$(wait_for '^問い合わせ [0-9]')"
xdotool windowactivate --sync "$queue"
for _ in 1 2 3; do xdotool key --window "$queue" ctrl+plus; sleep 0.3; done
sleep 1
eval "$(xwininfo -id "$queue" | awk '/Absolute upper-left X/ { print "qx=" $4 } /Absolute upper-left Y/ { print "qy=" $4 }')"
xdotool mousemove $((qx + 120)) $((qy + 60)) click 3
sleep 1
import -window root -crop 560x540+$((qx - 20))+$((qy - 40)) "$out/zoomed-with-menu.png"
echo "made $out/zoomed-with-menu.png"
xdotool key Escape

# One part of a page shown alone, and the notification it sent when it changed.
kill "$glimmet"
wait "$glimmet" 2>/dev/null || true
glimmet=
dunst >"$work/dunst.log" 2>&1 &
notifier=$!
sed "s/@PORT@/$port/g" "$GLIMMET_SHOTS_SITE/../watch.INI" >"$bin/GLIMMET.INI"
"$bin/glimmet" DELAYOFF >"$work/glimmet.log" 2>&1 &
glimmet=$!
main="$(wait_for '^Glimmet Ver')"
item="$(wait_for '^イヤホン価格 [0-9]')"
sleep 2  # the first load: the text the next one is compared with
sed -i 's/残り 5 点/残り 1 点/; s/12,800 円/11,500 円/' "$work/site/price.html"
xdotool windowactivate --sync "$item"
xdotool key --window "$item" F5
sleep 2  # the load, and the notification drawn
xdotool windowactivate --sync "$main"
sleep 0.5
import -window root -crop 370x260+910+40 "$out/part-and-notification.png"
echo "made $out/part-and-notification.png"

# 変更履歴 of that window after one more change, the newest chosen (without
# the notification over it).
kill "$notifier" 2>/dev/null && wait "$notifier" 2>/dev/null
notifier=
sleep 1
sed -i 's/11,500 円/10,980 円/' "$work/site/price.html"
xdotool windowactivate --sync "$item"
xdotool key --window "$item" F5
sleep 2
xdotool windowactivate --sync "$item"
xdotool key --window "$item" ctrl+h
history="$(wait_for '^変更履歴 - ')"
sleep 0.5
shoot "$history" history.png

# A window fitted to its part: この部分だけ表示 on a page shown whole, the part
# clicked in its padding, and the offer to fit the window answered はい.
kill "$glimmet"
wait "$glimmet" 2>/dev/null || true
sed "s/@PORT@/$port/g" "$GLIMMET_SHOTS_SITE/../fit.INI" >"$bin/GLIMMET.INI"
"$bin/glimmet" DELAYOFF >"$work/glimmet.log" 2>&1 &
glimmet=$!
wait_for '^Glimmet Ver' >/dev/null
weather="$(wait_for '^東京の天気 [0-9]')"
sleep 2
xdotool windowactivate --sync "$weather"
# The menu on the page's heading: its first entries (すべて選択 to この部分だけ表示)
# are the seventh with the keys.
xdotool mousemove --window "$weather" 200 20 click 3
sleep 0.7
for _ in 1 2 3 4 5 6 7; do xdotool key Down; sleep 0.05; done
xdotool key Return
sleep 0.7
# The left padding of the part, below the heading.
xdotool mousemove --window "$weather" 6 90 click 1
sleep 1
xdotool key Return  # はい: fit the window to the part
sleep 1.5
eval "$(xwininfo -id "$weather" | awk '/Absolute upper-left X/ { print "wx=" $4 } /Absolute upper-left Y/ { print "wy=" $4 }')"
import -window root -crop 340x180+$((wx - 20))+$((wy - 40)) "$out/part-fitted.png"
echo "made $out/part-fitted.png"
