export {
  FileDropUploader,
  type FileDropUploaderProps,
  type HoverEstimate,
  type UploaderAction,
} from "./FileDropUploader";
export {
  ACCEPT_SETS,
  type Accept,
  type AcceptName,
  type AcceptSet,
  acceptSet,
  accepts,
  type FileItem,
  type FileStatus,
  fileItemsFromPaths,
  IMAGE_EXTS,
  planAdd,
} from "./items";
export { formatSize } from "./size";
