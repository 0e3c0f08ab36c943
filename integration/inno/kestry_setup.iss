; An example Inno Setup installer for a game that ships remove_install_keys.exe:
; it writes the game's registry record as the game's installer does, and its
; uninstaller runs the tool and acts on the tool's exit status.
;
;   ISCC /DToolExe=path\to\remove_install_keys.exe [/Ooutput\folder] kestry_setup.iss
;
; Setup and the uninstaller (unins000.exe) take /LOG="FILE": every line they
; log, the example's own included, goes to FILE, which is how a silent run
; (/VERYSILENT /SUPPRESSMSGBOXES) can be followed.

#ifndef ToolExe
  #error Define ToolExe, the path of the remove_install_keys.exe to ship: ISCC /DToolExe=...
#endif

#define GameKey "SOFTWARE\Quorvane\Pallisor\Installed Games\vastrel\Kestry-2007"
#define ContentKey GameKey + "\online_content\Kestry_velloc_eu"

[Setup]
; Inno writes the uninstall entry itself, under Uninstall\Kestry-2007_is1.
AppId=Kestry-2007
AppName=Kestry 2007
AppVersion=1.0.3
AppPublisher=Quorvane
DefaultDirName={autopf}\Quorvane\Kestry 2007
DisableProgramGroupPage=yes
; The record lives in HKEY_LOCAL_MACHINE.
PrivilegesRequired=admin
; In 32-bit install mode (the default, no ArchitecturesInstallIn64BitMode),
; {autopf} is the 32-bit Program Files folder.
OutputBaseFilename=kestry_setup

[Files]
Source: "{#ToolExe}"; DestDir: "{app}"; DestName: "remove_install_keys.exe"
Source: "kestry.txt"; DestDir: "{app}"

[Registry]
; The game's record, in the 32-bit view that the 32-bit tool sees. Not
; flagged uninsdeletekey: the tool removes it, and the uninstaller stops if
; the tool cannot.
Root: HKLM32; Subkey: "{#GameKey}"; ValueType: string; ValueName: "InstallDir"; ValueData: "{app}"
Root: HKLM32; Subkey: "{#GameKey}"; ValueType: string; ValueName: "Version"; ValueData: "1.0.3"
Root: HKLM32; Subkey: "{#GameKey}\online_content"; ValueType: string; ValueName: "Count"; ValueData: "1"
Root: HKLM32; Subkey: "{#ContentKey}"; ValueType: string; ValueName: "Name"; ValueData: "Velloc"
Root: HKLM32; Subkey: "{#ContentKey}"; ValueType: string; ValueName: "Region"; ValueData: "eu"

[Code]
procedure CurStepChanged(CurStep: TSetupStep);
var
  Version: String;
begin
  if CurStep = ssPostInstall then begin
    // The version resource of the tool shipped, for whoever supports it.
    if GetVersionNumbersString(ExpandConstant('{app}\remove_install_keys.exe'), Version) then
      Log('Installed remove_install_keys.exe version ' + Version)
    else
      Log('Installed remove_install_keys.exe has no version resource');
  end;
end;

// ---- The block a real uninstaller needs: copy it. ----
// Says why in the log and to the user (a message box, but none in a
// /SUPPRESSMSGBOXES run), then stops the uninstall: Abort in
// CurUninstallStepChanged(usUninstall) ends the uninstaller with a non-zero
// exit status before it has removed anything, so the game, the rest of its
// record and the uninstaller stay for a second try.
procedure StopUninstall(const Why: String);
begin
  Log(Why);
  SuppressibleMsgBox(Why, mbCriticalError, MB_OK, IDOK);
  Abort;
end;

// Runs the tool from the install folder, with the uninstaller's own rights:
// it deletes the record's three keys, innermost first, and exits with the
// status of the last deletion, the game key's. Goes on only after 0 and 2.
procedure RunRemoveInstallKeys;
var
  ResultCode: Integer;
begin
  if not Exec(ExpandConstant('{app}\remove_install_keys.exe'), '/uninstall "' + ExpandConstant('{app}') + '"',
              '', SW_HIDE, ewWaitUntilTerminated, ResultCode) then
    StopUninstall('remove_install_keys could not be started (error ' + IntToStr(ResultCode) + ': ' +
                  SysErrorMessage(ResultCode) + '); the game''s registry record stays, and so does the game.');
  if ResultCode = 0 then
    Log('remove_install_keys exit status 0: the game''s registry record was removed.')
  else if ResultCode = 2 then
    // The game key cannot be missing while keys under it remain.
    Log('remove_install_keys exit status 2: the game''s registry record was already gone.')
  else
    // 5: something else still lives under the game key, or the rights were lacking.
    StopUninstall('remove_install_keys exit status ' + IntToStr(ResultCode) +
                  ': the game''s registry record could not be removed; it stays, and so does the game.');
end;

// usUninstall comes before the uninstaller removes anything, so the tool is
// still in its folder.
procedure CurUninstallStepChanged(CurUninstallStep: TUninstallStep);
begin
  if CurUninstallStep = usUninstall then
    RunRemoveInstallKeys;
end;
// ---- End of the block. ----
