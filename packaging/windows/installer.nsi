; The Windows installer of Reportes SISMED, built by scripts/package-windows
; with NSIS: makensis -DVERSION=1.0.0 -DSTAGE=<package folder>
; -DFILES=<folder of the generated file lists> -DOUTFILE=<installer>.
; Installs the package folder into "C:\Program Files\Reportes SISMED" (or
; the folder chosen), a start-menu entry for every user that starts the
; window in its own folder, and an uninstaller that removes exactly what was
; installed.
; A 64-bit installer: the programs are 64-bit, and so is wine here.
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "x64.nsh"

Name "Reportes SISMED ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Reportes SISMED"
RequestExecutionLevel admin
BrandingText "Reportes SISMED ${VERSION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ReportesSISMED"
!define MENU_FOLDER "$SMPROGRAMS\Reportes SISMED"

!define MUI_ICON "${NSISDIR}\Contrib\Graphics\Icons\modern-install.ico"
!define MUI_UNICON "${NSISDIR}\Contrib\Graphics\Icons\modern-uninstall.ico"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\licencias\LEAME-LICENCIAS.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Spanish"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "Reportes SISMED necesita Windows de 64 bits."
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Reportes SISMED"
  SetShellVarContext all
  !include "${FILES}\install.nsh"
  WriteUninstaller "$INSTDIR\Desinstalar.exe"

  ; The shortcut starts the window in the program's folder.
  SetOutPath "$INSTDIR"
  CreateDirectory "${MENU_FOLDER}"
  CreateShortCut "${MENU_FOLDER}\Reportes SISMED.lnk" "$INSTDIR\reportes-sismed.exe"
  CreateShortCut "${MENU_FOLDER}\Desinstalar Reportes SISMED.lnk" "$INSTDIR\Desinstalar.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Reportes SISMED"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Reportes SISMED"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\reportes-sismed.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Desinstalar.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Desinstalar.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "${MENU_FOLDER}\Reportes SISMED.lnk"
  Delete "${MENU_FOLDER}\Desinstalar Reportes SISMED.lnk"
  RMDir "${MENU_FOLDER}"
  ; Only the files the installer put there; the folder goes when that
  ; leaves it empty (report files the operator kept there stay).
  !include "${FILES}\uninstall.nsh"
  Delete "$INSTDIR\Desinstalar.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
