export const value = "lazy module loaded";
