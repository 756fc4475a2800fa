// Start arguments and whether window "main" shows: "--tray" counts only whole and exact.
export const trayCases = [
  [[], true],
  [["--tray"], false],
  [["a.pdf", "--tray"], false],
  [["--tray", "--tray"], false],
  [["--TRAY"], true],
  [["--tray=1"], true],
  [["--tray "], true],
];
