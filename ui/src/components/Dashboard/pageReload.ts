// Leaving the dashboard for the onboarding starts the page afresh; tests replace this.
export const pageReload = {
  reload(): void {
    window.location.reload();
  },
};
