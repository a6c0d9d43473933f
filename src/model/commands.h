// The operator's numbered commands: every menu item, the transmit button, the channel popups, the
// popup slider and the macros reach the program only through these numbers.
#pragma once

namespace vantorelle {

constexpr int kCmdZoomFirst = 17000;  // 17000..17003: waterfall magnification 0..3
constexpr int kCmdExit = 17004;
constexpr int kCmdAbout = 17005;
constexpr int kCmdActivateFirst = 17010;  // 17010..17019: make channel N current
constexpr int kCmdCloseFirst = 17020;     // 17020..17029: close channel N
constexpr int kCmdNewChannel = 17030;
constexpr int kCmdCloseChannel = 17031;
constexpr int kCmdSend = 17032;
constexpr int kCmdMacroSend = 17033;  // Send from a macro: keeps the macro repeat armed
constexpr int kCmdTxStop = 17034;
constexpr int kCmdTxKill = 17035;
constexpr int kCmdModeFirst = 17036;  // 17036..17049: mode 0..13
constexpr int kCmdReverse = 17050;
constexpr int kCmdAfc = 17051;
constexpr int kCmdSquelchToggle = 17052;
constexpr int kCmdSquelchSlider = 17053;
constexpr int kCmdSquelchSet = 17054;
constexpr int kCmdLogging = 17055;
constexpr int kCmdCwFilterFirst = 17060;        // 17060..17065: 10, 20, 30, 70, 150, 300 Hz
constexpr int kCmdCwFilterLengthFirst = 17066;  // 17066..17069
constexpr int kCmdCwRxSpeedFirst = 17070;       // 17070..17076: 1, 2, 5, 10, 20, 40, 60 WPM
constexpr int kCmdCwTxSpeedSlider = 17077;
constexpr int kCmdCwTxSpeedSet = 17078;
constexpr int kCmdMacroEditFirst = 17080;  // 17080..17091
constexpr int kCmdMacroDefaults = 17092;
constexpr int kCmdMacroRunFirst = 17100;  // 17100..17111
constexpr int kCmdStationInfo = 17112;
constexpr int kCmdQso = 17113;
constexpr int kCmdSpeedFirst = 17114;  // 17114..17117: waterfall speed 0..3
constexpr int kCmdDeviceInfo = 17118;
constexpr int kCmdSendFile = 17119;
constexpr int kCmdClearWindow = 17120;
constexpr int kCmdCopy = 17121;
constexpr int kCmdCut = 17122;
constexpr int kCmdPaste = 17123;
constexpr int kCmdSelectAll = 17124;
constexpr int kCmdQsoFieldFirst = 17125;  // 17125..17132: QSO field 0..7 from the receive pane's selection
constexpr int kCmdVolumeSlider = 17133;
constexpr int kCmdVolumeSet = 17134;
constexpr int kCmdThresholdSlider = 17135;
constexpr int kCmdThresholdSet = 17136;
constexpr int kCmdRangeSlider = 17137;
constexpr int kCmdRangeSet = 17138;
constexpr int kCmdBuffersSlider = 17139;
constexpr int kCmdBuffersSet = 17140;
constexpr int kCmdDeviceExport = 17141;
constexpr int kCmdQsoHandOver = 17142;
constexpr int kCmdTune = 17143;
constexpr int kCmdTxLock = 17144;
constexpr int kCmdKeypad = 17150;
constexpr int kCmdCloseOthers = 17161;
constexpr int kCmdAvc = 17162;
constexpr int kCmdSubmodeThrobFirst = 33000;   // 33000..33002
constexpr int kCmdSubmodeOliviaFirst = 33010;  // 33010..33016
constexpr int kCmdSubmodeRttyFirst = 33017;    // 33017..33020
constexpr int kCmdTrxSetup = 33021;
constexpr int kCmdReplay = 33022;
constexpr int kCmdHistorySlider = 33023;
constexpr int kCmdHistorySet = 33024;
constexpr int kCmdSyncFirst = 33025;  // 33025..33027: fast, normal, slow
// The desktop program's own additions, outside the numbered ranges above.
constexpr int kCmdSoundCard = 33100;

}  // namespace vantorelle
