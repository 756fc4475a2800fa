// Where updates come from: the maker's feed and pages, the bucket's disk images, the releases
// service, and which package addresses may be downloaded at all.
import {
  RELEASE_API_HOST,
  RELEASE_REPO,
  TRUSTED_HOSTS,
  UPDATE_BUCKET_BASE,
  UPDATE_FEED,
} from "../app/addresses.generated";
import { normalizeVersion, isValidVersion } from "./version";

export type PackageKind = "macDmg" | "windowsSetup";

// This build installs disk images only: the browser's platform text would say Linux here.
export const UPDATE_PACKAGE_KIND: PackageKind = "macDmg";

const serviceBase = new URL("./", UPDATE_FEED).href;
export const LATEST_JSON_URL = UPDATE_FEED;
export const RELEASE_NOTES_URL = `${serviceBase}changelog`;
export const DOWNLOAD_PAGE_URL = `${serviceBase}#download`;

const releasesApi = `https://${RELEASE_API_HOST}/repos/${RELEASE_REPO}/releases`;
export const RELEASES_LATEST_URL = `${releasesApi}/latest`;
export const RELEASES_LIST_URL = `${releasesApi}?per_page=20`;

export const defaultDmgName = (version: string): string => `Quillbox-${version}-mac-arm64.dmg`;
export const bucketDmgUrl = (version: string): string =>
  `${UPDATE_BUCKET_BASE}/${defaultDmgName(version)}`;

/** https, a trusted host or one of its subdomains, and the kind's ending. */
export function isTrustedPackageUrl(
  url: string,
  kind: PackageKind,
  hosts: readonly string[] = TRUSTED_HOSTS,
): boolean {
  let u: URL;
  try {
    u = new URL(url);
  } catch {
    return false;
  }
  if (u.protocol !== "https:") return false;
  const host = u.hostname.toLowerCase();
  if (!hosts.some((h) => host === h || host.endsWith(`.${h}`))) return false;
  const path = u.pathname.toLowerCase();
  return path.endsWith(kind === "macDmg" ? ".dmg" : "-setup.exe");
}

const PACKAGE_NAMES: Record<PackageKind, RegExp> = {
  macDmg: /Quillbox-(\d+(?:\.\d+)*)-mac-arm64\.dmg/i,
  windowsSetup: /Quillbox-(\d+(?:\.\d+)*)(?:-arm64|-mac-arm64)?-Setup\.exe/i,
};

/** The version a package name or address carries, normalised; null when it names none. */
export function versionFromPackageName(text: string, kind: PackageKind = "macDmg"): string | null {
  const m = PACKAGE_NAMES[kind].exec(text);
  return m && isValidVersion(m[1]) ? normalizeVersion(m[1]) : null;
}
