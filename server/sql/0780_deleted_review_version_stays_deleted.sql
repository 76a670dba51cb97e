-- A version deleted while a publish of its request id arrived (the owner
-- deleted it on one machine while another sent its publish again, as after
-- an interrupted publish) came back: the publish looked for the deletion's
-- tombstone before the deletion had finished, then waited for the
-- version's row, found it gone and made a new version of that id, with the
-- next number and a new link, though the owner had just deleted it.
--
-- review_publish_begin now looks for the tombstone after that wait, so such
-- a publish is refused as the publish of a deleted version ("this version
-- was deleted"). Otherwise as in 0322.

create or replace function app_private.review_publish_begin(p_project_id uuid, p_request_id uuid, p_title text,
                                                 p_title_fits boolean)
returns table (id uuid, token text, version bigint, ready boolean)
language plpgsql volatile security definer set search_path = '' as $$
#variable_conflict use_column
declare
  v_uid uuid := app_private.require_review_manager(p_project_id);
  v_row public.project_reviews;
  v_version bigint;
  v_fits boolean := coalesce(p_title_fits, false) and char_length(coalesce(p_title, '')) <= 1000;
begin
  if p_request_id is null then
    raise exception 'the request id is required' using errcode = '22023';
  end if;
  -- Two publishes of one request id run one after the other.
  perform pg_advisory_xact_lock(hashtextextended('review-publish:' || p_request_id::text, 0));
  select * into v_row from public.project_reviews r where r.id = p_request_id for update;
  -- (after the wait for a deletion under way, which leaves its tombstone)
  if not found and exists (select 1 from public.project_review_tombstones t where t.id = p_request_id) then
    raise exception 'this version was deleted' using errcode = 'RV001';
  end if;
  if found then
    if v_row.project_id <> p_project_id then
      raise exception 'this version belongs to another project' using errcode = 'RV001';
    end if;
    -- The version is not public before it is ready: a continued publish
    -- takes the title it is sent with, when that title fits.
    if not v_row.ready and v_fits and v_row.title is distinct from coalesce(p_title, '') then
      update public.project_reviews r set title = coalesce(p_title, ''), updated_at = now() where r.id = v_row.id;
    end if;
    return query select v_row.id, v_row.token, v_row.version, v_row.ready;
    return;
  end if;
  if not v_fits then
    raise exception 'the title is too long' using errcode = '22001',
      detail = 'A version title holds at most 100 characters.';
  end if;
  insert into public.project_review_counters as c (project_id, last_version) values (p_project_id, 1)
    on conflict (project_id) do update set last_version = c.last_version + 1
    returning c.last_version into v_version;
  return query
  insert into public.project_reviews as r (id, project_id, version, title, created_by)
  values (p_request_id, p_project_id, v_version, coalesce(p_title, ''), v_uid)
  returning r.id, r.token, r.version, r.ready;
end;
$$;

revoke execute on function app_private.review_publish_begin(uuid, uuid, text, boolean) from public, anon;
grant execute on function app_private.review_publish_begin(uuid, uuid, text, boolean) to authenticated, service_role;
