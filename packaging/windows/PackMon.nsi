; PackMon's setup program: the portable folder's contents under Program
; Files, a Start-menu entry with the icon, and an uninstaller that removes
; what was installed. "PackMon-<version>-win64-setup.exe /S" installs
; without a question. Made by scripts/windows/build.sh with Debian's nsis:
;   makensis -DVERSION=0.1.0 -DSTAGE=<install tree> -DOUTFILE=<setup.exe> -DICON=<packmon.ico> PackMon.nsi
; A 64-bit setup for a 64-bit program: it runs where Wine has no 32-bit side.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

Name "PackMon ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES64\PackMon"
InstallDirRegKey HKLM "Software\PackMon" "InstallDir"
BrandingText "PackMon ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "PackMon"
VIAddVersionKey "FileDescription" "PackMon setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GPL-3.0-or-later"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\PackMon"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${STAGE}\LICENSE"

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "PackMon"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  ; Settings and data go to the user's folders: Program Files is not theirs
  ; to write (the programs see the uninstaller and know they are installed).
  SetShellVarContext all
  CreateShortCut "$SMPROGRAMS\PackMon.lnk" "$INSTDIR\PackMon.exe" "" "$INSTDIR\PackMon.exe" 0
  WriteRegStr HKLM "Software\PackMon" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "PackMon"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "PackMon developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\PackMon.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the setup put there: a folder the user chose may hold more.
Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\PackMon.lnk"
  Delete "$INSTDIR\platforms\*.dll"
  RMDir "$INSTDIR\platforms"
  Delete "$INSTDIR\styles\*.dll"
  RMDir "$INSTDIR\styles"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\PackMon.exe"
  Delete "$INSTDIR\packmon-log.exe"
  Delete "$INSTDIR\packmon-convert.exe"
  Delete "$INSTDIR\packmon-report.exe"
  Delete "$INSTDIR\LICENSE"
  Delete "$INSTDIR\Sample.PackMonComms"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\PackMon"
SectionEnd
