export { ColorPickerPanel, ColorPickerPopover } from "./ColorPickerPopover";
export {
  COVER_COLOR_SWATCHES,
  DEFAULT_COLOR,
  HIGHLIGHT_COLOR_SWATCHES,
  TEXT_COLOR_SWATCHES,
  hexFieldText,
  normalizeHexColor,
} from "./color";
export { Input } from "./Input";
export { numberFieldHint, normalizeNumberText } from "./number-field";
export { PanelSwitch } from "./PanelSwitch";
export { DEFAULT_FOLDER_PLACEHOLDER, displayPath } from "./path-display";
export { PathPicker } from "./PathPicker";
export { PopoverMotion, type PopoverOrigin } from "./PopoverMotion";
export { ProgressBar } from "./ProgressBar";
export { Select, type SelectOption } from "./Select";
export { Slider } from "./Slider";
export { formatPercent, snapToStep } from "./slider-math";
export { ValidatedNumberInput } from "./ValidatedNumberInput";
