#!/bin/sh
# Checks the shipped Windows module as a user's machine sees it: the three VST3 entry points alone, no
# DLLs beyond Windows' own, no symbols, and the version resource.
set -eu
module="$1"
objdump=x86_64-w64-mingw32-objdump
status=0
fail() { echo "FAIL: $*"; status=1; }

headers="$($objdump -p "$module")"
for entry in GetPluginFactory InitDll ExitDll; do
    echo "$headers" | grep -qE "^\s+\[ *[0-9]+\] $entry\$" || fail "does not export $entry"
done
# ... and nothing else.
exported="$(echo "$headers" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -cE '^\s+\[ *[0-9]+\] ')"
[ "$exported" -eq 3 ] || fail "exports $exported names, not the three entry points"

# Everything else is linked in: a user has no MinGW runtime DLLs.
echo "$headers" | sed -n 's/^\s*DLL Name: //p' | while read -r dll; do
    case "$(echo "$dll" | tr 'A-Z' 'a-z')" in
        advapi32.dll|comdlg32.dll|dxgi.dll|gdi32.dll|imm32.dll|kernel32.dll|msvcrt.dll|ole32.dll|\
        oleaut32.dll|shell32.dll|shlwapi.dll|user32.dll|version.dll|wininet.dll|winmm.dll|ws2_32.dll|\
        wsock32.dll|comctl32.dll|crypt32.dll|d2d1.dll|dwrite.dll|opengl32.dll|rpcrt4.dll|uuid.dll) ;;
        *) echo "FAIL: imports $dll"; exit 1 ;;
    esac
done || status=1

$objdump -t "$module" | grep -q "no symbols" || fail "is not stripped"

strings_found="$(strings -el "$module")"
for pair in "CompanyName=Vantol Audio" "FileDescription=Tessaravine" "ProductName=Tessaravine" \
            "FileVersion=1.0.0" "ProductVersion=1.0.0"; do
    key="${pair%%=*}"; value="${pair#*=}"
    echo "$strings_found" | grep -A1 -x "$key" | tail -n 1 | grep -qx "$value" || fail "$key is not '$value'"
done
# VS_FIXEDFILEINFO: the signature, then file version 1.0.0.0 as two 32-bit words (1<<16|0, 0<<16|0).
od -An -tx1 -v "$module" | tr -d '\n' | grep -q "bd 04 ef fe 00 00 01 00 00 00 01 00 00 00 00 00" \
    || fail "fixed file version is not 1.0.0.0"

[ "$status" -eq 0 ] && echo "module OK: $module"
exit "$status"
