#!/usr/bin/env bash
# The Windows deliverables, proven on the release package under wine: installs
# what is missing (mingw-w64 for i686, wine with its 32-bit part, zip),
# cross-builds vorload.dll, vorsave.dll, msModelLib.dll and the C test host into
# build-win in Release, makes the package from that build with scripts/package
# and again from a fresh build (the two zips must be the same), unpacks it into a
# fresh folder and checks what it holds, checks the unpacked plug-ins' export and
# import tables, installs them as a user does (the two DLLs copied into the
# program folder of the test host, which brings its own msModelLib.dll), makes a
# fresh wine prefix and runs every case of the test host there, each in a
# process of its own. Ends with the line "windows: N passed, M failed" and exits
# non-zero on any failure.
#
# "--check" prints what it would install system-wide (nothing when all is
# there) and stops.
#
# Environment: GMDC_WIN_BUILD (build folder, default <repo>/build-win),
# GMDC_LINUX_HOST (a Linux gmdc-host to compare the export with; default
# <repo>/build/bin/gmdc-host when it exists).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${GMDC_WIN_BUILD:-$root/build-win}
bin=$build/bin
example=$root/examples/sample.5gd
started=$(date +%s)
passed=0
failed=0

pass() { passed=$((passed + 1)); echo "  passed  $1"; }
fail() { failed=$((failed + 1)); echo "  FAILED  $1"; }
finish() {
    echo "windows: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}
since() { echo "$(($(date +%s) - $1)) s"; }

# ---- Toolchain and wine -----------------------------------------------------
# What this installs system-wide when it is missing: the i386 architecture
# (dpkg --add-architecture i386, for wine's 32-bit part), then the packages
# below through apt-get. "--check" only prints it, one line.
step=$(date +%s)
export DEBIAN_FRONTEND=noninteractive
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in cmake ninja-build nlohmann-json3-dev g++-mingw-w64-i686 binutils-mingw-w64-i686 wine \
    wine32:i386 zip unzip git; do
    installed "$p" || missing+=("$p")
done
add_i386=0
if [ ${#missing[@]} -ne 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    add_i386=1
fi
if [ "${1:-}" = "--check" ]; then
    if [ ${#missing[@]} -ne 0 ]; then
        echo "run-wine-tests.sh would install system-wide:$([ $add_i386 -eq 0 ] || echo " the i386 architecture and") the packages ${missing[*]}"
    fi
    exit 0
fi
if [ ${#missing[@]} -ne 0 ]; then
    echo "== installing system-wide:$([ $add_i386 -eq 0 ] || echo " the i386 architecture (dpkg --add-architecture i386) and") ${missing[*]}"
    if [ $add_i386 -eq 1 ]; then
        $sudo dpkg --add-architecture i386 || { fail "install (i386 architecture)"; finish; }
    fi
    if ! { $sudo apt-get update -qq && $sudo apt-get install -y -qq "${missing[@]}" >/dev/null; }; then
        fail "install"
        finish
    fi
    echo "   installed in $(since "$step")"
fi

# ---- Cross build ------------------------------------------------------------
# In Release, as scripts/package configures it, so the package made from this
# build needs nothing rebuilt.
step=$(date +%s)
echo "== cross build in $build"
mkdir -p "$build"
if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGMDC_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" >"$build/configure.log" 2>&1 ||
    ! cmake --build "$build" >"$build/build.log" 2>&1; then
    grep -E "error:|CMake Error" "$build/configure.log" "$build/build.log" | head -40
    fail "cross build (logs in $build)"
    finish
fi
echo "   built in $(since "$step")"

# ---- The package, unpacked as a user unpacks it --------------------------------
step=$(date +%s)
echo "== package"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
check=$build/package-check
unpacked=$check/unpacked
zipfile=$check/dist/vorplugins-$version-win32.zip
rm -rf "$check"
mkdir -p "$check"
if ! GMDC_PACKAGE_BUILD=$build GMDC_DIST=$check/dist "$root/scripts/package" \
    >"$check/package.log" 2>&1 || [ ! -f "$zipfile" ]; then
    tail -n 20 "$check/package.log"
    fail "scripts/package wrote no $(basename "$zipfile") (log $check/package.log)"
    finish
fi
pass "scripts/package wrote $(basename "$zipfile")"

# Made again from a build of its own in another folder: the same bytes.
if GMDC_PACKAGE_BUILD=$check/build-again GMDC_DIST=$check/dist-again "$root/scripts/package" \
    >"$check/package-again.log" 2>&1 &&
    cmp -s "$zipfile" "$check/dist-again/$(basename "$zipfile")"; then
    pass "package: a second build in another folder gives the same zip"
else
    fail "package: a second build gives another zip (log $check/package-again.log)"
fi

expected_entries=$'README.txt\nCHANGELOG.md\nSHA256SUMS\nplugins/vorload.dll\nplugins/vorsave.dll'
entries=$(unzip -Z1 "$zipfile")
if [ "$entries" = "$expected_entries" ]; then
    pass "package: README.txt, CHANGELOG.md, SHA256SUMS, and plugins/ with the two DLLs alone"
else
    fail "package: holds $(echo "$entries" | tr '\n' ' ')"
fi
if ! unzip -q "$zipfile" -d "$unpacked"; then
    fail "package: cannot unpack $zipfile"
    finish
fi

problems=()
readme=$unpacked/README.txt
[ "$(grep -c $'\r$' "$readme")" -eq "$(wc -l <"$readme")" ] || problems+=("a line without CRLF")
[ "$(tail -c 2 "$readme" | od -An -c | tr -d ' ')" = '\r\n' ] || problems+=("last line without CRLF")
! grep -q $'\r.' "$readme" || problems+=("a carriage return inside a line")
grep -q "vorplugins $version " "$readme" || problems+=("no \"vorplugins $version\"")
if [ ${#problems[@]} -eq 0 ]; then pass "package: README.txt names the version, every line ends in CRLF"
else fail "package: README.txt: ${problems[*]}"; fi

if cmp -s "$unpacked/CHANGELOG.md" "$root/CHANGELOG.md" &&
    grep -q "^## ${version//./\\.}\( \|$\)" "$unpacked/CHANGELOG.md"; then
    pass "package: CHANGELOG.md is the project's, with a section for $version"
else
    fail "package: CHANGELOG.md differs from the project's or has no $version section"
fi

summed=$(awk '{print $2}' "$unpacked/SHA256SUMS" | sort)
present=$(cd "$unpacked" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort)
if [ "$summed" = "$present" ] &&
    (cd "$unpacked" && sha256sum --quiet --strict -c SHA256SUMS >/dev/null 2>&1); then
    pass "package: SHA256SUMS holds the right checksum of every other file"
else
    fail "package: SHA256SUMS lists $(echo "$summed" | tr '\n' ' ')or a checksum does not match"
fi
echo "   made and checked in $(since "$step")"

# ---- What the DLLs export and import ----------------------------------------
objdump=i686-w64-mingw32-objdump
def_names=$(sed -n '/^EXPORTS/,$p' "$root/shared/msModelLib.def" | awk 'NR > 1 && $1 !~ /^;/ {print $1}' | sort)

# The names of one DLL's imports from one library, or its export names.
imports_from() { # FILE DLL
    $objdump -p "$1" | awk -v dll="$2" '
        /^\tDLL Name: / { on = (tolower($3) == tolower(dll)); next }
        /^ *$/ { on = 0 }
        on && NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print $3 }'
}
# The bytes of one DLL's .data, .bss and .tls sections.
writable_bytes() {
    local total=0 name size
    while read -r name size; do
        total=$((total + 16#$size))
    done < <($objdump -h "$1" | awk '$2 == ".data" || $2 == ".bss" || $2 == ".tls" {print $2, $3}')
    echo "$total"
}
# The objects of ours in .data or .bss of one plug-in, ";"-separated: the
# shipped DLLs carry no symbol table, so the object files they are linked from
# are read (the plug-in's core, the shared part and its entry file). nm lists
# such objects as d, D, b, B or C; the section symbols themselves are left out.
writable_objects() { # CORE-ARCHIVE PLUGIN
    local objects=("$1" "$build/shared/libgmdc_shared.a")
    while IFS= read -r entry; do objects+=("$entry"); done < \
        <(find "$build/importer" "$build/exporter" -path "*/$2.dir/*" -name 'plugin_entry.cpp.obj')
    i686-w64-mingw32-nm -C --defined-only "${objects[@]}" 2>/dev/null |
        awk '$2 ~ /^[bBdDC]$/ && $3 !~ /^\./ { sub(/^[^ ]* [^ ]* /, ""); print }' | sort -u |
        tr '\n' ';'
}
import_dlls() { $objdump -p "$1" | awk '/^\tDLL Name: / {print tolower($3)}' | sort -u; }
export_names() {
    $objdump -p "$1" | awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^\t\[/ {print $NF} on && /^ *$/ {on = 0}'
}

# The plug-ins as the package ships them.
for dll in vorload.dll vorsave.dll; do
    file=$unpacked/plugins/$dll
    problems=()
    [ -f "$file" ] || problems+=("missing")
    if [ -f "$file" ]; then
        $objdump -f "$file" | grep -q "file format pei-i386" || problems+=("not PE32 i386")
        exports=$(export_names "$file" | tr '\n' ' ')
        [ "$exports" = "CreatePlugIn " ] || problems+=("exports: $exports")
        # The C runtime is msvcrt.dll with the system calls it is built on.
        for lib in $(import_dlls "$file"); do
            case $lib in
            msmodellib.dll | comdlg32.dll | user32.dll | msvcrt.dll | kernel32.dll) ;;
            *) problems+=("imports from $lib") ;;
            esac
        done
        for lib in msmodellib.dll comdlg32.dll user32.dll; do
            import_dlls "$file" | grep -qx "$lib" || problems+=("nothing from $lib")
        done
        strays=$(comm -23 <(imports_from "$file" msModelLib.dll | sort) <(echo "$def_names") | tr '\n' ' ')
        [ -z "$strays" ] || problems+=("msModelLib imports outside msModelLib.def: $strays")
        # Every run keeps its state in its own context: the writable sections
        # hold little beyond what the runtime brings.
        writable=$(writable_bytes "$file")
        [ "$writable" -lt 4096 ] || problems+=("$writable bytes of writable data")
        case $dll in
        vorload.dll) core=$build/importer/libgmdc_import_core.a ;;
        *) core=$build/exporter/libgmdc_export_core.a ;;
        esac
        if [ ! -f "$core" ] || [ ! -f "$build/shared/libgmdc_shared.a" ]; then
            problems+=("no $core to read its objects from")
        else
            ours=$(writable_objects "$core" "${dll%.dll}")
            [ -z "$ours" ] || problems+=("writable objects of ours: $ours")
        fi
    fi
    if [ ${#problems[@]} -eq 0 ]; then pass "$dll: exports CreatePlugIn only, imports as the host provides, ${writable} bytes of writable data, no writable object of ours"
    else fail "$dll: ${problems[*]}"; fi
done
# Our stand-in has every operation the plug-ins may bind to.
lacking=$(comm -23 <(echo "$def_names") <(export_names "$bin/msModelLib.dll" | sort) | tr '\n' ' ')
if [ -z "$lacking" ]; then pass "msModelLib.dll: exports every name of msModelLib.def"
else fail "msModelLib.dll lacks: $lacking"; fi

# ---- A fresh wine prefix ----------------------------------------------------
step=$(date +%s)
echo "== wine prefix"
# No .NET or HTML engines to install, and no crash debugger: a crash ends the
# case instead of waiting for a debugger nobody attends.
export WINEPREFIX=$build/wine-prefix WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY
wineserver -k >/dev/null 2>&1
rm -rf "$WINEPREFIX"
# No X server: the null graphics driver still makes real dialogs that can be
# driven (without it they fail as if cancelled).
if ! { wineboot -i >"$build/wineboot.log" 2>&1 </dev/null &&
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$build/wineboot.log" 2>&1 </dev/null &&
    wineserver -w; }; then
    fail "wine prefix (log in $build/wineboot.log)"
    finish
fi
echo "   made in $(since "$step")"

# ---- The cases ----------------------------------------------------------------
# Installed as README.txt says: the two DLLs of the package copied into the
# program folder of the host, here the test host with its own model library.
step=$(date +%s)
program=$check/program
mkdir -p "$program"
cp "$bin/gmdc-win-host.exe" "$bin/msModelLib.dll" "$program/" &&
    cp "$unpacked"/plugins/* "$program/" || { fail "install into $program"; finish; }
winpath() { echo "Z:${1//\//\\}"; }
cases_dir=$build/wine-cases
rm -rf "$cases_dir"
mkdir -p "$cases_dir"
cd "$program" || finish
wine gmdc-win-host.exe --list >"$cases_dir/list.txt" 2>/dev/null </dev/null
mapfile -t cases < <(tr -d '\r' <"$cases_dir/list.txt")
[ ${#cases[@]} -gt 0 ] || fail "the test host lists no cases"
echo "== ${#cases[@]} cases in $program"
for name in "${cases[@]}"; do
    scratch=$cases_dir/$name
    mkdir -p "$scratch"
    log=$cases_dir/$name.log
    timeout 180 wine gmdc-win-host.exe "$name" "$(winpath "$example")" "$(winpath "$scratch")" \
        >"$log" 2>&1 </dev/null
    rc=$?
    if [ $rc -eq 0 ]; then
        pass "$name"
    else
        fail "$name (exit $rc, log $log)"
        grep -E "^(FAIL|ABORT)" "$log" | tr -d '\r' | head -20 | sed 's/^/          /'
    fi
done

# The Windows export is the Linux export, byte for byte (SSE arithmetic in
# single precision on both).
linux_host=${GMDC_LINUX_HOST:-$root/build/bin/gmdc-host}
windows_export=$cases_dir/export-reads-back/exported.simpe
if [ -x "$linux_host" ] && [ -f "$windows_export" ]; then
    mkdir -p "$cases_dir/linux"
    if "$linux_host" convert "$example" "$cases_dir/linux/exported.simpe" --blend yes \
        >"$cases_dir/linux.log" 2>&1 && cmp -s "$windows_export" "$cases_dir/linux/exported.simpe"; then
        pass "export-equals-linux"
    else
        fail "export-equals-linux (the Windows and Linux exports of the example differ)"
    fi
else
    echo "  skipped export-equals-linux (no Linux gmdc-host at $linux_host)"
fi
# A rigged bed-like fixture (a vertex bound to four bones, two morphs)
# converted through both DLLs as gmdc-host converts it, every box answered as
# gmdc-host answers it: the same lines and the same bytes as the Linux
# gmdc-host's conversion.
rigged=$root/tests/windows/fixtures/rigged_bed.5gd
scratch=$cases_dir/convert-rigged
mkdir -p "$scratch"
log=$cases_dir/convert-rigged.log
timeout 180 wine gmdc-win-host.exe convert-rigged "$(winpath "$rigged")" "$(winpath "$scratch")" \
    >"$log" 2>&1 </dev/null
rc=$?
if [ $rc -eq 0 ]; then
    pass "convert-rigged"
else
    fail "convert-rigged (exit $rc, log $log)"
    grep -E "^(FAIL|ABORT)" "$log" | tr -d '\r' | head -20 | sed 's/^/          /'
fi
if [ -x "$linux_host" ] && [ -f "$scratch/converted.5gd" ]; then
    linux=$cases_dir/linux-rigged
    mkdir -p "$linux"
    "$linux_host" convert "$rigged" "$linux/converted.5gd" --blend yes >"$linux/out.txt" 2>&1
    grep -E '^(message|result): ' "$linux/out.txt" >"$linux/lines.txt"
    if ! cmp -s "$scratch/lines.txt" "$linux/lines.txt"; then
        fail "convert-rigged-equals-linux (the messages differ: diff $scratch/lines.txt $linux/lines.txt)"
    elif ! cmp -s "$scratch/converted.5gd" "$linux/converted.5gd"; then
        fail "convert-rigged-equals-linux (the Windows and Linux conversions differ)"
    else
        pass "convert-rigged-equals-linux ($(grep -c '' "$linux/lines.txt") message and result lines, $(wc -c <"$linux/converted.5gd") bytes)"
    fi
else
    echo "  skipped convert-rigged-equals-linux (no Linux gmdc-host at $linux_host, or no Windows conversion)"
fi
echo "   cases ran in $(since "$step")"

wineserver -k >/dev/null 2>&1
echo "   all in $(since "$started")"
finish
