; A stock Inno Setup script in the shape of Inno Setup's first example
; (Example1.iss): a [Setup], one file and a Start menu icon, nothing of
; remove_install_keys. The guide test adds the Inno guide's blocks to it.

[Setup]
AppName=Guide Test Game
AppVersion=1.0
WizardStyle=modern
DefaultDirName={autopf}\Guide Test Game
DefaultGroupName=Guide Test Game
Compression=lzma2
SolidCompression=yes
OutputBaseFilename=guide_inno_setup

[Files]
Source: "guide_inno.iss"; DestDir: "{app}"

[Icons]
Name: "{group}\Guide Test Game"; Filename: "{app}\guide_inno.iss"
