export { anyDialogOpen, DialogFrame, type DialogFrameProps } from "./DialogFrame";
export {
  SegmentedChoice,
  type SegmentedChoiceProps,
  type SegmentedOption,
} from "./SegmentedChoice";
