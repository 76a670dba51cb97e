-- A review version that another manager of the project deleted while this
-- manager's review sheet still listed it: deleting it again, switching its
-- link or opening its feedback was refused as "permission denied", so the
-- manager was told they lacked a right they have, and the card stayed.
--
-- The deleted version's tombstone names its project. For a caller who
-- manages that project (nobody else learns anything new):
-- - deleting it again succeeds and changes nothing (it is gone, as asked);
-- - every other procedure on it is refused with "review version deleted"
--   (P0001), which the application words as such and drops the card.
-- Anyone else, and an id that never named a version, gets the refusal of
-- 0251 as before.
--
-- Phrase: "review version deleted".

create or replace function app_private.review_project(p_review_id uuid) returns uuid
language plpgsql stable security definer set search_path = '' as $$
declare
  v_project uuid;
begin
  select r.project_id into v_project from public.project_reviews r where r.id = p_review_id;
  if v_project is null and p_review_id is not null then
    select t.project_id into v_project from public.project_review_tombstones t where t.id = p_review_id;
    if v_project is not null then
      perform app_private.require_review_manager(v_project);
      raise exception 'review version deleted' using errcode = 'P0001',
        hint = 'Another manager deleted this version; refresh the list.';
    end if;
  end if;
  perform app_private.require_review_manager(v_project);
  return v_project;
end;
$$;

create or replace function public.delete_project_review(p_project_id uuid, p_review_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  perform app_private.require_review_manager(p_project_id);
  delete from public.project_reviews r where r.id = p_review_id and r.project_id = p_project_id;
  if not found then
    -- Deleted already (also by a deletion this one waited for): done.
    if exists (select 1 from public.project_review_tombstones t
                where t.id = p_review_id and t.project_id = p_project_id) then
      return;
    end if;
    raise exception 'permission denied: only the project''s owner and admins manage its client reviews'
      using errcode = '42501';
  end if;
  delete from storage.objects o
   where o.bucket_id = 'review-images'
     and o.name like p_project_id::text || '/' || p_review_id::text || '/%';
  insert into public.project_review_tombstones (id, project_id) values (p_review_id, p_project_id)
    on conflict (id) do nothing;
end;
$$;
