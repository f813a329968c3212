#!/usr/bin/env bash
# Installs, with apt-get, whatever this project needs to build, test and run that the machine lacks.
# Idempotent and non-interactive: packages already present are not touched.
set -euo pipefail

packages=(
  # compiler and build tools
  build-essential g++ cmake ninja-build ccache pkg-config git clang-14 libclang-rt-14-dev lld
  # test and benchmark frameworks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the reference queue of the audio command-queue benchmark (never a product dependency)
  libboost-dev
  # libraries the project calls
  libsqlite3-dev libcrypto++-dev libopus-dev libspeexdsp-dev libgsm1-dev libgsm-tools gsoap libgsoap-dev libssl-dev
  libjsonparser-dev libsdl2-dev libcairo2-dev libfreetype-dev libfontconfig-dev libcurl4-openssl-dev
  # sd-bus, through which the program hears the login manager's sleep and wake announcements
  libsystemd-dev
  uuid-dev zlib1g-dev xvfb xauth libgl-dev libegl-dev libx11-dev
  # what the window and GL tests compare against: window captures (xwd), ImageMagick to read them and PNGs,
  # xrandr's mode list, xdotool for input and xclip to read the clipboard
  x11-apps x11-xserver-utils imagemagick xdotool xclip
  # xwininfo and xprop, which find the program's windows and boxes and read their titles and icons
  x11-utils
  # fonts the font manager falls back to ("Arial" and "Times New Roman" as their metric-compatible faces), and
  # what text measuring and drawing are compared against: HarfBuzz's hb-shape and Pango's pango-view
  fonts-liberation fonts-dejavu-core libharfbuzz-bin pango1.0-tools
  # text in other scripts: Greek and Cyrillic (DejaVu above), Chinese (WenQuanYi Micro Hei), which the font
  # fallback draws and the program test of a course in several languages compares with Pango
  fonts-wqy-microhei
  # the text-drawing benchmark's reference (pangocairo)
  libpango1.0-dev
  # the desktop's URL handler, run to open URLs
  xdg-utils
  # the X server's proportional fonts, which SDL's message boxes are drawn with (without them no box shows)
  xfonts-75dpi
  # reference tools that tests compare against
  openjdk-17-jdk-headless python3 python3-numpy python3-scipy python3-cairo python3-matplotlib sqlite3 gzip pigz sox opus-tools coreutils findutils diffutils libc-bin tzdata mawk xxd
  # Crypto++'s own command-line tool, against which the event log's files are checked
  libcrypto++-utils
  # Pango from Python, whose word wrap the text columns' line breaks are checked against, and (with its Cairo
  # binding) whose font fallback and drawing text in other scripts is checked against
  python3-gi gir1.2-pango-1.0 python3-gi-cairo
  # the private system bus and the stand-in login manager that the sleep and wake tests run the program against
  dbus-daemon python3-dbus
  # what the drawing natives are compared against: netpbm's pamcut and pamflip, sympy's exact intersections
  netpbm python3-sympy
  # what the shape drawings are compared against besides pycairo: rsvg-convert on SVGs of the same curves
  librsvg2-bin
  # the virtual-key constants the key-name table is checked against
  mingw-w64-x86-64-dev
  # peers for the socket tests, and network namespaces (unshare) that keep their name lookups local
  socat util-linux iproute2
  # the HTTP proxy (basic authentication, CONNECT) that the tunnel tests go through
  tinyproxy-bin
  # references for the secure channel: key agreement and RSA-OAEP
  python3-cryptography openssl
  # the region library that the dirty-rectangle tests check against
  libpixman-1-dev
  # the software OpenGL (Mesa llvmpipe, off screen) that the texture rasteriser is checked and timed against
  libosmesa6-dev
  # the OBJ loader that the mesh reader is checked and timed against
  libtinyobjloader-dev
  # the HTTP client program that the HTTP store's benchmark is measured against
  curl
  # what the printed PDFs are checked with: pdfinfo, pdftoppm, pdftotext
  poppler-utils
  # the mesh reader's OBJ counts are checked against `assimp info`
  assimp-utils
  # the system-call tracer the relaunch test reads the program's execve calls with
  strace
  # the JSON reader the automation server's replies are checked with
  jq
  # Node.js and npm, which run the two WebDriver clients (installed with `npm ci` into the test tree) that
  # drive the program in its automation test
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  # A Node.js installed from another source than Debian (the NodeSource package) carries npm itself and
  # conflicts with Debian's npm package: a working npm command is enough.
  if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then
    continue
  fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# On a CI machine, which is thrown away after the run, dpkg skips its fsync calls and the manual-page index is not
# rebuilt: together a good part of the install's time.
apt_options=()
if [ "${CI:-}" = "true" ]; then
  apt_options=(-o Dpkg::Options::=--force-unsafe-io)
  echo 'man-db man-db/auto-update boolean false' | $SUDO debconf-set-selections 2>/dev/null || true
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${apt_options[@]}" "${missing[@]}" >/dev/null
