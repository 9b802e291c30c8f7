// Sign-in token lifetime: the expiry from the token's own "exp" claim, else a fixed lifetime
// counted from when it was stored.
export const FALLBACK_LIFETIME_MS = 2160 * 3600 * 1000;
export const EXPIRES_SOON_MS = 10_080 * 60 * 1000;

function base64UrlDecode(part: string): string | null {
  try {
    const b64 = part.replace(/-/g, "+").replace(/_/g, "/");
    const padded = b64 + "=".repeat((4 - (b64.length % 4)) % 4);
    const bin = atob(padded);
    const bytes = Uint8Array.from(bin, (c) => c.charCodeAt(0));
    return new TextDecoder().decode(bytes);
  } catch {
    return null;
  }
}

export function tokenExpiryMs(token: string, issuedAtMs: number): number {
  const parts = token.split(".");
  if (parts.length === 3 && parts[1]) {
    const json = base64UrlDecode(parts[1]);
    if (json) {
      try {
        const payload = JSON.parse(json) as { exp?: unknown };
        if (typeof payload.exp === "number" && Number.isFinite(payload.exp)) return payload.exp * 1000;
      } catch {
        // Not a JSON payload: fall back to the fixed lifetime.
      }
    }
  }
  return issuedAtMs + FALLBACK_LIFETIME_MS;
}

export type TokenLife = "valid" | "expires_soon" | "expired";

export function tokenLife(expiresAtMs: number, nowMs: number): TokenLife {
  if (nowMs >= expiresAtMs) return "expired";
  if (expiresAtMs - nowMs <= EXPIRES_SOON_MS) return "expires_soon";
  return "valid";
}
