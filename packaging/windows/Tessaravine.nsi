; The Windows installer: the VST3 bundle into the common VST3 folder, the render tool with its
; readme and licence into Program Files, and an uninstaller registered in "Apps & features".
; Built by scripts/package.sh with makensis:
;   makensis -DVERSION=1.0.0 -DCOMMIT=abc -DSTAGE=<folder with the files> -DOUTFILE=<setup.exe> Tessaravine.nsi
; What is in the user's folder (presets, head-tracking settings, the shared scene) is the user's:
; neither the installer nor the uninstaller touches it.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "x64.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Tessaravine"
!define COMPANY "Vantol Audio"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define BUNDLE "$COMMONFILES64\VST3\${PRODUCT}.vst3"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${COMPANY}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${COMPANY}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION} (commit ${COMMIT})"
VIAddVersionKey "Comments" "Built from commit ${COMMIT}"
VIAddVersionKey "LegalCopyright" "Copyright (C) 2026 ${COMPANY}. GNU General Public License version 3."

!define MUI_ABORTWARNING
!define MUI_ICON "${__FILEDIR__}\Tessaravine.ico"
!define MUI_UNICON "${__FILEDIR__}\Tessaravine.ico"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The plug-in is a 64-bit module: a 32-bit Windows has no host that could load it.
!macro RefuseThirtyTwoBitWindows
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP|MB_OK "${PRODUCT} needs 64-bit Windows and a 64-bit VST3 host. This computer runs 32-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    SetShellVarContext all
!macroend

; Where the last install went, from its uninstall entry (InstallDirRegKey would read the 32-bit
; view of the registry, which holds no entry of a 64-bit program).
Var previousFolder

Function .onInit
    !insertmacro RefuseThirtyTwoBitWindows
    ReadRegStr $previousFolder HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ; A reinstall goes where the last one went, unless this run is told where (/D=).
    ${If} $previousFolder != ""
    ${AndIf} $INSTDIR == "$PROGRAMFILES64\${PRODUCT}"
        StrCpy $INSTDIR $previousFolder
    ${EndIf}
FunctionEnd

; What an install puts into its folder, which a reinstall elsewhere and the uninstaller remove.
!macro RemoveProgramFiles folder
    Delete "${folder}\tessaravine-render.exe"
    Delete "${folder}\README.txt"
    Delete "${folder}\LICENSE.txt"
    Delete "${folder}\Uninstall.exe"
    RMDir "${folder}"
!macroend

Function un.onInit
    !insertmacro RefuseThirtyTwoBitWindows
FunctionEnd

Section "${PRODUCT}"
    ; An older version is replaced in place: its bundle goes whole, so no file of it stays beside
    ; the new one's.
    RMDir /r "${BUNDLE}"
    SetOutPath "${BUNDLE}"
    File /r "${STAGE}\${PRODUCT}.vst3\*"

    ; Told to install elsewhere than last time: the last folder's files go, so no copy is orphaned.
    ${If} $previousFolder != ""
    ${AndIf} $previousFolder != $INSTDIR
        !insertmacro RemoveProgramFiles "$previousFolder"
    ${EndIf}

    SetOutPath "$INSTDIR"
    File "${STAGE}\tessaravine-render.exe"
    File "${STAGE}\README.txt"
    File "${STAGE}\LICENSE.txt"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://vantolaudio.com"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Comments" "Built from commit ${COMMIT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Uninstall.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "${BUNDLE}" "/S=0K" $0 $1 $2
    ${GetSize} "$INSTDIR" "/S=0K" $3 $1 $2
    IntOp $0 $0 + $3
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
    RMDir /r "${BUNDLE}"
    RMDir "$COMMONFILES64\VST3" ; only where nothing else is in it
    !insertmacro RemoveProgramFiles "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
