; The Windows setup program: every plug-in format into the folder where Windows hosts
; look for it, each one a component the user may leave out, the read-me, the licence and
; the uninstaller into the product's own folder, and an entry in "Apps & features".
; The build runs makensis with the files to pack (cmake/WindowsInstaller.cmake):
;   makensis -DVERSION=1.2.3 -DPUBLISHER=... -DCOPYRIGHT=... -DOUTFILE=... -DREADME=...
;            -DLICENCE=... -DVST2_DLL=... [-DVST3_BUNDLE=<folder>] [-DCLAP_FILE=...] WindowsInstaller.nsi
; Command line of the setup program, besides NSIS's own /S (silent) and /D=<folder>
; (the VST 2 folder, last and unquoted):
;   /COMPONENTS=vst2,vst3,clap   installs just the formats named (silent installs)
; The uninstaller takes /S.

Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include Sections.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!searchparse "${VERSION}" "" VERSION_MAJOR "." VERSION_MINOR "." VERSION_PATCH

!define PRODUCT "Quorvane Ensemble"
; One key for the product: its entry in "Apps & features", which also records where the
; VST 2 DLL went (for the uninstaller and for the next version's installer).
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QuorvaneEnsemble"
!define PRODUCT_FOLDER "$PROGRAMFILES64\${PRODUCT}"
!define UNINSTALLER "Uninstall.exe"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\VSTPlugins"
; An upgrade offers the folder the last version's DLL went into; /D= overrides it.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "VST2Folder"
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_MAJOR}.${VERSION_MINOR}.${VERSION_PATCH}.0"
VIFileVersion "${VERSION_MAJOR}.${VERSION_MINOR}.${VERSION_PATCH}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${COPYRIGHT}"

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MUI_PAGE_COMPONENTS
; The folder page asks for the VST 2 folder only, and only when the VST 2 plug-in is to
; be installed: VST 3 and CLAP have fixed folders.
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFolderWithoutVst2
!define MUI_PAGE_HEADER_TEXT "VST 2 Plug-in Folder"
!define MUI_PAGE_HEADER_SUBTEXT "Choose the folder that your hosts scan for VST 2 plug-ins."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup will install the VST 2 plug-in (QuorvaneEnsemble.dll) into the following folder. Your host must scan this folder for VST 2 plug-ins: most hosts let you add it to their VST plug-in paths."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "VST 2 plug-in folder"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; An older (or the same) version already installed goes first, by its own uninstaller,
; so that only this version's files remain, wherever the last one put its DLL.
Section "-RemovePrevious"
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\${UNINSTALLER}"
    DetailPrint "Removing the installed version from $0"
    ; _?= runs it in place (not from a copy in the temporary folder), so it is done
    ; when ExecWait returns; the uninstaller cannot delete itself then.
    ExecWait '"$0\${UNINSTALLER}" /S _?=$0' $1
    ${If} $1 != 0
      DetailPrint "The installed version's uninstaller ended with $1"
    ${EndIf}
    Delete "$0\${UNINSTALLER}"
    RMDir "$0"
  ${EndIf}
SectionEnd

Section "Read-me and licence (required)" SecDocs
  SectionIn RO
  SetOutPath "${PRODUCT_FOLDER}"
  File "/oname=README.txt" "${README}"
  File "/oname=LICENCE.txt" "${LICENCE}"
SectionEnd

; The outermost folder on the way to the VST 2 folder that this install makes ("" when
; the folder is there already): the uninstaller takes away no folder above it.
Var Vst2FolderMade

Section "VST 2 plug-in" SecVST2
  StrCpy $Vst2FolderMade ""
  StrCpy $0 $INSTDIR
  ${DoUntil} ${FileExists} "$0\*.*"
    StrCpy $Vst2FolderMade $0
    ${GetParent} $0 $0
  ${LoopUntil} $0 == ""
  SetOutPath "$INSTDIR"
  File "${VST2_DLL}"
SectionEnd

!ifdef VST3_BUNDLE
Section "VST 3 plug-in" SecVST3
  SetOutPath "$COMMONFILES64\VST3"
  File /r "${VST3_BUNDLE}"
SectionEnd
!endif

!ifdef CLAP_FILE
Section "CLAP plug-in" SecCLAP
  SetOutPath "$COMMONFILES64\CLAP"
  File "${CLAP_FILE}"
SectionEnd
!endif

Section "-Register"
  WriteUninstaller "${PRODUCT_FOLDER}\${UNINSTALLER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "VersionMajor" ${VERSION_MAJOR}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "VersionMinor" ${VERSION_MINOR}
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "${PRODUCT_FOLDER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "${PRODUCT_FOLDER}\${UNINSTALLER},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"${PRODUCT_FOLDER}\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"${PRODUCT_FOLDER}\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} ${SectionIsSelected} ${SecVST2}
    WriteRegStr HKLM "${UNINSTALL_KEY}" "VST2Folder" "$INSTDIR"
    ${If} $Vst2FolderMade != ""
      WriteRegStr HKLM "${UNINSTALL_KEY}" "VST2FolderMade" "$Vst2FolderMade"
    ${EndIf}
  ${EndIf}
  ; The size in KiB of everything installed: the chosen components and the uninstaller.
  SectionGetSize ${SecDocs} $0
  ${If} ${SectionIsSelected} ${SecVST2}
    SectionGetSize ${SecVST2} $1
    IntOp $0 $0 + $1
  ${EndIf}
  !ifdef VST3_BUNDLE
    ${If} ${SectionIsSelected} ${SecVST3}
      SectionGetSize ${SecVST3} $1
      IntOp $0 $0 + $1
    ${EndIf}
  !endif
  !ifdef CLAP_FILE
    ${If} ${SectionIsSelected} ${SecCLAP}
      SectionGetSize ${SecCLAP} $1
      IntOp $0 $0 + $1
    ${EndIf}
  !endif
  ${GetSize} "${PRODUCT_FOLDER}" "/M=${UNINSTALLER} /S=0K /G=0" $1 $2 $3
  IntOp $0 $0 + $1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDocs} "The read-me and the licence, and the uninstaller, in ${PRODUCT_FOLDER}."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVST2} "QuorvaneEnsemble.dll, for VST 2 hosts, into a folder you choose next."
  !ifdef VST3_BUNDLE
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVST3} "QuorvaneEnsemble.vst3, for VST 3 hosts, into $COMMONFILES64\VST3."
  !endif
  !ifdef CLAP_FILE
  !insertmacro MUI_DESCRIPTION_TEXT ${SecCLAP} "QuorvaneEnsemble.clap, for CLAP hosts, into $COMMONFILES64\CLAP."
  !endif
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Selects the formats that /COMPONENTS= names (a comma-separated list, any case), and no
; other; an unknown name stops the setup before it changes anything.
!macro SelectComponent list name section
  ; The count of ",name," in "x,list,x": an error when there is none.
  ClearErrors
  ${WordFind} "x,${list},x" ",${name}," "E*" $R9
  ${If} ${Errors}
    !insertmacro UnselectSection ${section}
  ${Else}
    !insertmacro SelectSection ${section}
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext all
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/COMPONENTS=" $R1
  ${IfNot} ${Errors}
    ; Every name must be one of this build's components.
    StrCpy $R2 1
    ${Do}
      ClearErrors
      ${WordFind} $R1 "," "E+$R2" $R3
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      ${If} $R3 != "vst2"
      !ifdef VST3_BUNDLE
      ${AndIf} $R3 != "vst3"
      !endif
      !ifdef CLAP_FILE
      ${AndIf} $R3 != "clap"
      !endif
        MessageBox MB_ICONSTOP "Unknown component $\"$R3$\" in /COMPONENTS=$R1." /SD IDOK
        Abort
      ${EndIf}
      IntOp $R2 $R2 + 1
    ${Loop}
    !insertmacro SelectComponent $R1 vst2 ${SecVST2}
    !ifdef VST3_BUNDLE
    !insertmacro SelectComponent $R1 vst3 ${SecVST3}
    !endif
    !ifdef CLAP_FILE
    !insertmacro SelectComponent $R1 clap ${SecCLAP}
    !endif
  ${EndIf}
FunctionEnd

Function SkipFolderWithoutVst2
  ${IfNot} ${SectionIsSelected} ${SecVST2}
    Abort
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

; Takes away what any version put in place, and each format's folder when nothing else
; is left in it; of the VST 2 folder and those above it, only the ones the install made.
Section "Uninstall"
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "VST2Folder"
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "VST2FolderMade"
  ${If} $0 != ""
    Delete "$0\QuorvaneEnsemble.dll"
    ${If} $1 != ""
      ${Do}
        RMDir "$0"
        ${If} $0 == $1
        ${OrIf} ${FileExists} "$0\*.*"
          ${Break}
        ${EndIf}
        ${GetParent} $0 $0
      ${LoopUntil} $0 == ""
    ${EndIf}
  ${EndIf}
  RMDir /r "$COMMONFILES64\VST3\QuorvaneEnsemble.vst3"
  RMDir "$COMMONFILES64\VST3"
  Delete "$COMMONFILES64\CLAP\QuorvaneEnsemble.clap"
  RMDir "$COMMONFILES64\CLAP"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENCE.txt"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
