import { configure } from "@testing-library/dom";

// Component tests wait for real disk reads and lazily loaded pages; on a busy machine the
// library's one-second default for findBy…/waitFor is too short.
configure({ asyncUtilTimeout: 5000 });
