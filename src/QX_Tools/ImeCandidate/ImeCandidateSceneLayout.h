// The candidate scene's contents, as the program's resources hold them (written at build time): an empty
// content group, and in the view group the window "DefaultView" whose form "ClientArea" holds the one-column
// list box "CandidateLB" and below it the status text "Status".
#pragma once

class IScene;

// Fills `scene` (named "ImeCandidateScene", project "Utils") with the candidate scene's nodes.
void BuildImeCandidateScene(IScene& scene);
