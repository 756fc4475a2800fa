// The line over the home search box, by the hour of the day.

export interface Greeting {
  title: string;
  subtitle: string;
}

/** From the first hour on, until the next row. */
const BY_HOUR: readonly (readonly [from: number, Greeting])[] = [
  [6, { title: "早上好", subtitle: "趁晨光正好，处理今天的重要文件。" }],
  [9, { title: "上午好", subtitle: "上午效率最高，趁现在集中处理。" }],
  [12, { title: "中午好", subtitle: "午后了，泡杯茶再看文档。" }],
  [14, { title: "下午好", subtitle: "继续加油，今天快过半了。" }],
  [18, { title: "傍晚好", subtitle: "天快黑了，再处理一份就收工吧。" }],
  [21, { title: "晚上好", subtitle: "夜晚安静，适合专心整理文件。" }],
  [23, { title: "夜深了", subtitle: "砚帆还在。不急的话，明天再做。" }],
];

const LATE_NIGHT = BY_HOUR[BY_HOUR.length - 1][1];

export function greetingForHour(hour: number): Greeting {
  let found = LATE_NIGHT;
  for (const [from, greeting] of BY_HOUR) if (hour >= from) found = greeting;
  return found;
}

/** A festival's own greeting, while its decoration is on, replaces the hour's. */
export function homeGreeting(now: Date, festival: Greeting | null): Greeting {
  return festival ?? greetingForHour(now.getHours());
}
