// Whether a newer version exists: the maker's update description first, the releases service
// when that gives nothing. Remote fields are checked for type: the description is outside input.
import {
  bucketDmgUrl,
  defaultDmgName,
  DOWNLOAD_PAGE_URL,
  isTrustedPackageUrl,
  LATEST_JSON_URL,
  RELEASE_NOTES_URL,
  RELEASES_LATEST_URL,
  RELEASES_LIST_URL,
  versionFromPackageName,
} from "./addresses";
import { releaseNotesFor } from "./release-notes";
import { compareVersions, isValidVersion, normalizeVersion } from "./version";

export type UpdateChannel = "stable" | "beta";

export interface UpdateInfo {
  latestVersion: string;
  releaseUrl: string;
  downloadUrl: string;
  downloadLabel: string;
  releaseNotes: string[];
  publishedAt: string | null;
}

export interface UpdateCheckResult {
  status: "latest" | "update" | "error";
  currentVersion: string;
  latestVersion?: string;
  releaseUrl?: string;
  downloadUrl?: string;
  downloadLabel?: string;
  releaseNotes?: string[];
  publishedAt?: string | null;
  error?: string;
  fallbackUrl?: string;
}

export const INVALID_CURRENT_VERSION = "当前应用版本号无效";
export const NO_REMOTE_INFO = "暂时无法获取远程版本信息，请检查网络后重试";
export const CHECK_FAILED_PREFIX = "检查更新失败：";

// A server that never answers must not keep "正在检查更新…" up for good.
export const FETCH_TIMEOUT_MS = 15_000;

const API_HEADERS = {
  Accept: "application/vnd.github+json",
  "User-Agent": "Quillbox-Desktop-Updater",
};

type Fetch = typeof fetch;
type Json = Record<string, unknown>;

const isRecord = (v: unknown): v is Json =>
  typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);

/** The parsed body of a successful answer; undefined for any failure or after the time limit. */
async function fetchJson(
  fetchFn: Fetch,
  url: string,
  headers?: Record<string, string>,
): Promise<unknown> {
  const abort = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timedOut = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      abort.abort();
      reject(new Error("timeout"));
    }, FETCH_TIMEOUT_MS);
  });
  try {
    const res = await Promise.race([
      fetchFn(url, { cache: "no-store", headers, signal: abort.signal }),
      timedOut,
    ]);
    if (!res.ok) return undefined;
    return await Promise.race([res.json() as Promise<unknown>, timedOut]);
  } catch {
    return undefined;
  } finally {
    clearTimeout(timer);
  }
}

function notesOf(v: unknown, version: string): string[] {
  const remote = Array.isArray(v) ? v.filter((n): n is string => typeof n === "string") : [];
  return remote.length > 0 ? remote : releaseNotesFor(version);
}

/** The disk image's address and file name from the description's own, trusted or replaced. */
export function officialPackage(
  version: string,
  url: string | undefined,
  label: string | undefined,
): { downloadUrl: string; downloadLabel: string } {
  const given = url?.trim() ?? "";
  let address = given && isTrustedPackageUrl(given, "macDmg") ? given : bucketDmgUrl(version);
  const named = versionFromPackageName(address);
  if (named !== null && compareVersions(named, version) !== 0) address = bucketDmgUrl(version);
  const finalVersion = versionFromPackageName(address);
  const keepLabel = finalVersion !== null && compareVersions(finalVersion, version) === 0;
  return {
    downloadUrl: address,
    downloadLabel: (keepLabel && label?.trim()) || defaultDmgName(version),
  };
}

async function fetchOfficial(fetchFn: Fetch): Promise<UpdateInfo | null> {
  const body = await fetchJson(fetchFn, LATEST_JSON_URL);
  if (!isRecord(body)) return null;
  const raw = text(body.version);
  if (raw === undefined || !isValidVersion(raw)) return null;
  const version = normalizeVersion(raw);
  return {
    latestVersion: version,
    releaseUrl: text(body.releaseUrl)?.trim() || RELEASE_NOTES_URL,
    ...officialPackage(version, text(body.macDownloadUrl), text(body.macDownloadLabel)),
    releaseNotes: notesOf(body.releaseNotes, version),
    publishedAt: text(body.publishedAt) ?? null,
  };
}

function pickRelease(list: unknown, channel: UpdateChannel): Json | undefined {
  if (!Array.isArray(list)) return undefined;
  const releases = list.filter((r): r is Json => isRecord(r) && r.draft !== true);
  const wanted = releases.find((r) =>
    channel === "stable" ? r.prerelease !== true : r.prerelease === true,
  );
  return wanted ?? releases[0];
}

async function fetchReleases(fetchFn: Fetch, channel: UpdateChannel): Promise<UpdateInfo | null> {
  let release: Json | undefined;
  if (channel === "stable") {
    const latest = await fetchJson(fetchFn, RELEASES_LATEST_URL, API_HEADERS);
    if (isRecord(latest) && latest.draft !== true) release = latest;
  }
  release ??= pickRelease(await fetchJson(fetchFn, RELEASES_LIST_URL, API_HEADERS), channel);
  const tag = text(release?.tag_name);
  if (!release || tag === undefined || !isValidVersion(tag)) return null;
  const version = normalizeVersion(tag);
  return {
    latestVersion: version,
    releaseUrl: RELEASE_NOTES_URL,
    downloadUrl: bucketDmgUrl(version),
    downloadLabel: defaultDmgName(version),
    releaseNotes: releaseNotesFor(version),
    publishedAt: text(release.published_at) ?? null,
  };
}

export async function fetchUpdateInfo(
  channel: UpdateChannel,
  fetchFn: Fetch = (...a) => fetch(...a),
): Promise<UpdateInfo | null> {
  const official = channel === "stable" ? await fetchOfficial(fetchFn) : null;
  return official ?? (await fetchReleases(fetchFn, channel));
}

export interface CheckDeps {
  runningVersion(): Promise<string>;
  fetchInfo(channel: UpdateChannel): Promise<UpdateInfo | null>;
  /** Forgets a downloaded package that is no longer newer than the running version. */
  dropOutdated(runningVersion: string): void;
}

/** Never throws: every problem is an "error" result. */
export async function checkForUpdates(
  channel: UpdateChannel,
  deps: CheckDeps,
): Promise<UpdateCheckResult> {
  const currentVersion = await deps.runningVersion();
  if (!isValidVersion(currentVersion))
    return { status: "error", currentVersion, error: INVALID_CURRENT_VERSION };
  let info: UpdateInfo | null;
  try {
    info = await deps.fetchInfo(channel);
  } catch (e) {
    const message = e instanceof Error ? e.message : String(e);
    return {
      status: "error",
      currentVersion,
      error: `${CHECK_FAILED_PREFIX}${message}`,
      fallbackUrl: DOWNLOAD_PAGE_URL,
    };
  }
  if (!info)
    return {
      status: "error",
      currentVersion,
      error: NO_REMOTE_INFO,
      fallbackUrl: DOWNLOAD_PAGE_URL,
    };
  const status = compareVersions(currentVersion, info.latestVersion) >= 0 ? "latest" : "update";
  if (status !== "update") deps.dropOutdated(currentVersion);
  return { status, currentVersion, ...info };
}

/** The best address for a manual download: the result's disk image, its version's, its notes. */
export function manualDownloadUrl(result: UpdateCheckResult | null | undefined): string {
  const url = result?.downloadUrl;
  if (url && isTrustedPackageUrl(url, "macDmg")) return url;
  if (result?.latestVersion && isValidVersion(result.latestVersion))
    return bucketDmgUrl(normalizeVersion(result.latestVersion));
  return result?.releaseUrl || DOWNLOAD_PAGE_URL;
}
