// The station's HTTP API as the page calls it: every answer, a failure to reach the station
// too, comes back as { ok, status, data }, data being the answer's JSON (null where it has
// none).

export async function call(method, path, body, { onUnauthorized = () => {} } = {}) {
    let response;
    try {
        response = await fetch(path, { method, body, credentials: "same-origin" });
    } catch (failure) {
        return { ok: false, status: 0, data: { error: String(failure) } };
    }
    let data = null;
    try {
        data = await response.json();
    } catch {
        data = null;
    }
    if (response.status === 401 && path !== "/api/login") onUnauthorized();
    return { ok: response.ok, status: response.status, data };
}
