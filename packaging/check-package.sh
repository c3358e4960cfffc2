#!/usr/bin/env bash
# Checks the Debian package as an operator's machine gets it, without
# installing it: unpacks it into a scratch folder (dpkg-deb -x), runs the
# unpacked programs and validates the desktop entry, the metainfo, the file
# type and the manual pages with the desktop's own tools, and runs lintian.
#
#   packaging/check-package.sh kestrova_<version>_amd64.deb
set -euo pipefail
deb=$(realpath "$1")
source_tree=$(cd "$(dirname "$0")/.." && pwd)
sample=$source_tree/samples/sample.kss
app_id=org.example.kestrova
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "package check: $*" >&2
  exit 1
}

# The control fields.
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "kestrova_${version}_amd64.deb" ] || fail "$(basename "$deb") is not named for version $version"
[ "$(dpkg-deb -f "$deb" Section)" = hamradio ] || fail "section is not hamradio"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6core6 libqt6widgets6 qt6-qpa-plugins libpq5 libcurl4; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/kestrova usr/bin/kestrova-decode usr/libexec/kestrova/kestrova-decode-full \
  usr/share/man/man1/kestrova.1.gz usr/share/man/man1/kestrova-decode.1.gz \
  usr/share/applications/$app_id.desktop usr/share/metainfo/$app_id.metainfo.xml \
  usr/share/mime/packages/$app_id.xml usr/share/doc/kestrova/examples/sample.kss \
  usr/share/doc/kestrova/copyright usr/share/doc/kestrova/changelog.gz \
  usr/bin/kestrova-serve usr/share/man/man1/kestrova-serve.1.gz lib/systemd/system/kestrova-serve.service \
  etc/kestrova/serve.ini; do
  [ -f "$root/$f" ] || fail "/$f is missing"
done
for size in 16 24 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  file -b "$icon" | grep -q "^PNG image data, $size x $size" || fail "icon ${size}x${size}: $(file -b "$icon")"
done
# Nothing in the programs points back into the tree they were built from.
for exe in "$root"/usr/bin/* "$root"/usr/libexec/kestrova/*; do
  ! grep -aqF "$source_tree/" "$exe" || fail "$(basename "$exe") refers to $source_tree"
done

# The unpacked programs run, from a folder that is not the build tree
# (--version: kestrova-decode finds kestrova-decode-full beside it in the
# installation, a counts-only run is its own).
cd "$scratch"
[ "$("$root/usr/bin/kestrova-decode" --version)" = "kestrova-decode $version" ] || fail "kestrova-decode --version"
[ "$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/kestrova" --version)" = "kestrova $version" ] || fail "kestrova --version"
[ "$("$root/usr/bin/kestrova-serve" --version)" = "kestrova-serve $version" ] || fail "kestrova-serve --version"
# The server's settings are a conffile, its user is added by postinst.
dpkg-deb -I "$deb" conffiles | grep -qx /etc/kestrova/serve.ini || fail "/etc/kestrova/serve.ini is not a conffile"
dpkg-deb -I "$deb" postinst | grep -q "adduser .*kestrova-serve" || fail "postinst does not add the user kestrova-serve"
counts=$("$root/usr/bin/kestrova-decode" "$sample" | tail -n 1)
[ "$counts" = "1st: 212  2nd: 88" ] || fail "decoding the sample gave '$counts'"

# The desktop's own checks.
desktop-file-validate "$root/usr/share/applications/$app_id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"
mkdir -p "$scratch/mime/packages"
cp "$root/usr/share/mime/packages/$app_id.xml" "$scratch/mime/packages/"
XDG_DATA_DIRS=$scratch update-mime-database "$scratch/mime" || fail "update-mime-database"
grep -qx "application/x-kestrova-kiss:\*\.kss" "$scratch/mime/globs" || fail "*.kss is not application/x-kestrova-kiss"
grep -q "MimeType=application/x-kestrova-kiss;" "$root/usr/share/applications/$app_id.desktop" ||
  fail "the desktop entry does not open application/x-kestrova-kiss"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man $(basename "$page") failed"
  [ -z "$warnings" ] || fail "man $(basename "$page"): $warnings"
done
# Debian's own package checker: no errors (E:) allowed; warnings are shown.
lintian_out=$(lintian --allow-root "$deb" 2>&1) || true
[ -z "$lintian_out" ] || echo "$lintian_out" >&2
! grep -q '^E: ' <<<"$lintian_out" || fail "lintian reports errors"
echo "package check: $(basename "$deb") passed"
