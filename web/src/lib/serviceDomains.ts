// Build settings of the interface: the domains that stand for the outside services named by the
// web interaction modes, and the address of the maker's service. Read-only constants.
export const SERVICE_DOMAINS = {
  video: "youtube.com",
  videoShort: "youtu.be",
  design: "figma.com",
  documents: "docs.google.com",
  notes: "notion.so",
  notesPublished: "notion.site",
  codeHosting: "github.com",
  chat: "slack.com",
  searchEngines: ["google.com", "bing.com", "duckduckgo.com", "search.yahoo.com"],
} as const;

/**
 * The maker's web domain; the service lives on its www host. The program's build passes its own
 * SERVICE_WEB_DOMAIN setting (the one the HTTPS relay allows); the fallback is that setting's
 * default, for a build of the interface alone.
 */
export const SERVICE_WEB_DOMAIN: string =
  (import.meta.env?.VITE_SERVICE_WEB_DOMAIN as string | undefined) || "vesperly.example";

/** An address on the web domain itself moves to its www host; a trailing "/" goes. */
export function normalizeServiceBaseUrl(raw: string, webDomain: string = SERVICE_WEB_DOMAIN): string {
  let url: URL;
  try {
    url = new URL(raw);
  } catch {
    return raw.replace(/\/+$/, "");
  }
  if (url.hostname.toLowerCase() === webDomain.toLowerCase()) url.hostname = "www." + webDomain;
  return url.toString().replace(/\/+$/, "");
}
