export { PageViewer, type PageViewerProps, VIEWER_HINT, type ViewerPage } from "./PageViewer";
export { PrintDialog, type PrintDialogProps } from "./PrintDialog";
export { type PrintFile, type PrintOptions, printPdfFiles, type PrintScale } from "./print";
export { fitWidthZoom, PREVIEW_ZOOM } from "./viewer-model";
export { ZoomBar, type ZoomBarProps } from "./ZoomBar";
