// What a mapping rule would change: the program's own matching (an application named exactly,
// letter case aside; a domain, title or any of the three containing the pattern), over the
// blocks whose category the rules decide (the capture gave them no class of its own).
import { effectiveCategory, isAwayBlock, localDayKey } from "./dayFigures";
import type { ActivityBlock } from "./types";

export interface RuleShape {
  matchType: string;
  pattern: string;
  targetCategory: string;
}

function asciiLower(s: string): string {
  return s.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

export function ruleMatches(rule: Pick<RuleShape, "matchType" | "pattern">, b: Pick<ActivityBlock, "appName" | "domain" | "title">): boolean {
  if (rule.matchType === "app_equals") return b.appName !== null && asciiLower(b.appName) === asciiLower(rule.pattern);
  const p = rule.pattern.toLowerCase();
  const has = (v: string | null) => v !== null && v.toLowerCase().includes(p);
  if (rule.matchType === "domain_contains") return has(b.domain);
  if (rule.matchType === "title_contains") return has(b.title);
  if (rule.matchType === "source_contains") return has(b.appName) || has(b.domain) || has(b.title);
  return false;
}

export interface RuleEffect {
  /** Day keys ("%Y-%m-%d") with blocks the rule would move, oldest first. */
  days: string[];
  blocks: number;
}

/** Whether the rules decide a block's category: the capture gave it none, or no class. */
export function rulesDecide(b: Pick<ActivityBlock, "targetCategory" | "localClassification">): boolean {
  return b.targetCategory === null || b.localClassification === null;
}

/**
 * The stored blocks (not the live one, not away time) whose category the saved rule would
 * change when applied: those it matches that do not count under its category yet. A block an
 * earlier version of the rule categorised and the rule no longer matches keeps its category.
 */
export function ruleEffect(rule: RuleShape, blocks: readonly ActivityBlock[]): RuleEffect {
  const days = new Set<string>();
  let count = 0;
  for (const b of blocks) {
    if (b.localBlockId.startsWith("open_") || isAwayBlock(b) || !rulesDecide(b)) continue;
    if (!ruleMatches(rule, b) || effectiveCategory(b) === rule.targetCategory) continue;
    days.add(localDayKey(b.startedAtMs));
    count += 1;
  }
  return { days: [...days].sort(), blocks: count };
}
