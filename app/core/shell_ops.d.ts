// The shell's own view models.

interface ShellSectionEntry {
  id: string;
  label: string;
}

interface ShellSectionsModel {
  productName: string;
  sections: ShellSectionEntry[];
  unassigned: ShellSectionEntry;
  inbox: ShellSectionEntry;
  settings: ShellSectionEntry;
  versionLabel: string;
  versionTitle: string;
  tabBar: ShellSectionEntry[];
  morePanel: ShellSectionEntry[];
  sidebarLabel: string;
  tabBarLabel: string;
  moreTitle: string;
  closeMoreLabel: string;
  loading: string;
  opening: string;
}

interface EngineOps {
  shellSections: { args: { version?: string | null }; result: ShellSectionsModel };
}
