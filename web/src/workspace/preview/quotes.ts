// One of these shows on each visit of the preview page.
export const PREVIEW_QUOTES: readonly string[] = [
  "文件不出门，心里才踏实。",
  "离线也能办，才叫真的稳。",
  "慢一点没关系，留在本机就好。",
  "你的文件，只在你的电脑里。",
  "不上传，是最简单的承诺。",
  "断了网，活儿照样能干完。",
  "放心交给我，结果留给你。",
  "安静地处理，稳稳地交付。",
];

export const pickQuote = (random = Math.random): string =>
  PREVIEW_QUOTES[Math.floor(random() * PREVIEW_QUOTES.length) % PREVIEW_QUOTES.length];
