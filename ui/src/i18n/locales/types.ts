export interface TextTable {
  [key: string]: string | TextTable;
}
