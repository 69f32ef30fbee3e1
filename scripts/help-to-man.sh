#!/bin/sh
# Writes tessaravine-render's manual page from its own --help, so the two cannot drift apart.
# Usage: scripts/help-to-man.sh TOOL VERSION > tessaravine-render.1
# The help's layout is the source: its usage lines, a description, then sections whose title ends
# with a colon; an option is "  --name ARGS" with its text from column 29, continued there.
set -eu
tool=${1:?usage: help-to-man.sh TOOL VERSION}
version=${2:?usage: help-to-man.sh TOOL VERSION}

"$tool" --help | awk -v version="$version" '
function esc(s) {
    gsub(/\\/, "\\e", s)
    gsub(/-/, "\\-", s)
    if (s ~ /^[.'"'"']/) s = "\\&" s
    return s
}
function flush() {
    if (para != "") { print esc(para); para = "" }
}
BEGIN {
    print ".TH TESSARAVINE-RENDER 1 \"\" \"Tessaravine " version "\" \"User Commands\""
    print ".SH NAME"
    print "tessaravine-render \\- place a sound source binaurally in an audio file"
    print ".SH SYNOPSIS"
    print ".nf"
    section = "synopsis"
}
section == "synopsis" {
    if ($0 == "") { print ".fi"; print ".SH DESCRIPTION"; section = "description"; next }
    line = $0
    sub(/^Usage: /, "", line)
    sub(/^ +/, "", line)
    print esc(line)
    next
}
/^[A-Z][^ ].*:$/ || /^[A-Z][A-Za-z ]*:/ {
    flush()
    title = $0
    rest = ""
    if (title !~ /:$/) { rest = title; sub(/^[^:]*: */, "", rest); sub(/:.*$/, "", title) } else sub(/:$/, "", title)
    if (title ~ /^Exit status/)      { print ".SH EXIT STATUS"; section = "text" }
    else if (title ~ /^Files/)       { print ".SH FILES"; section = "items" }
    else if (title ~ /^Examples/)    { print ".SH EXAMPLES"; print ".nf"; section = "examples" }
    else {
        if (!inOptions) { print ".SH OPTIONS"; inOptions = 1 }
        print ".SS " esc(title)
        section = "items"
    }
    para = rest
    next
}
$0 == "" {
    flush()
    if (section == "examples") { print ".fi"; section = "text" }
    else if (section == "description") print ".PP"
    next
}
section == "examples" { line = $0; sub(/^ +/, "", line); print esc(line); next }
section == "items" && /^  [^ ]/ {
    flush()
    line = substr($0, 3)
    term = line; desc = ""
    if (match(line, /  +/)) { term = substr(line, 1, RSTART - 1); desc = substr(line, RSTART + RLENGTH) }
    if (term ~ /^\(/) { print ".PP"; para = line; next }
    print ".TP"
    print ".B " esc(term)
    para = desc
    next
}
{
    line = $0
    sub(/^ +/, "", line)
    para = (para == "" ? line : para " " line)
}
END {
    flush()
    if (section == "examples") print ".fi"
    print ".SH SEE ALSO"
    print "The plug-ins: Tessaravine.vst3 and Tessaravine.lv2 (on Debian in /usr/lib/vst3 and /usr/lib/lv2)."
    print "https://vantolaudio.com"
}'
