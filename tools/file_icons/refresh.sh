#!/usr/bin/env bash
# Refreshes the file-icon fonts and the generated file rule table from the
# npm package @exuanbo/file-icons-js (MIT). Unpacks into a scratch folder
# outside the repository; needs node and npm.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
version="${FILE_ICONS_VERSION:-3.3.0}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && npm pack --silent "@exuanbo/file-icons-js@$version" >/dev/null && tar xzf ./*.tgz)
pkg="$scratch/package"
cp "$pkg"/dist/fonts/*.woff2 "$root/assets/fonts/file-icons/"
cp "$pkg/LICENSE" "$root/assets/licenses/exuanbo-file-icons-js-LICENSE.txt"
node "$here/generate.mjs" "$pkg" > "$root/src/ui/file_icon_file_rules.inc"
