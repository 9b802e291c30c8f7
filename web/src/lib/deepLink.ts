// Deep-link address rules: which addresses complete a browser sign-in.
export type DeepLink = { kind: "auth-complete"; sessionId: string; secret: string } | { kind: "ignored" };

export const DEEP_LINK_SCHEME = "vesperly-desktop";

export function parseDeepLink(address: string): DeepLink {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return { kind: "ignored" };
  }
  if (url.protocol !== `${DEEP_LINK_SCHEME}:`) return { kind: "ignored" };
  const where = (url.host + url.pathname).replace(/^\/+/, "").replace(/\/+$/, "");
  if (where !== "auth-complete") return { kind: "ignored" };
  const sessionId = url.searchParams.get("sessionId");
  const secret = url.searchParams.get("secret");
  if (!sessionId || !secret) return { kind: "ignored" };
  return { kind: "auth-complete", sessionId, secret };
}
