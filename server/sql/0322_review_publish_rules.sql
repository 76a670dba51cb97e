-- The two steps of "review-publish", tightened.
--
-- Title: a new version's title holds at most 100 user-perceived characters
-- (grapheme clusters). PostgreSQL cannot count those, so the function
-- counts them and says whether the title fits (p_title_fits). A new version
-- with a title that does not fit is refused (22001). Continuing a version
-- that is not ready completes it whatever the title: the title sent is
-- taken when it fits, else the stored one stays.
--
-- Copies: a shot's image paths are free text, so a path may name any
-- object of the bucket. Only objects under the publishing project's own
-- folder ("<project id>/...") are copied; every other path is skipped and
-- answered (whether or not an object of that name exists, so the answer
-- tells nothing about other projects' objects).

drop function if exists app_private.review_publish_begin(uuid, uuid, text);
drop function if exists app_private.review_publish_copy(uuid);

create function app_private.review_publish_begin(p_project_id uuid, p_request_id uuid, p_title text,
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
  if exists (select 1 from public.project_review_tombstones t where t.id = p_request_id) then
    raise exception 'this version was deleted' using errcode = 'RV001';
  end if;
  select * into v_row from public.project_reviews r where r.id = p_request_id for update;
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

-- Answers one row per copy (source_object, copy_object) and one per
-- skipped path (skipped_path, the objects null).
create function app_private.review_publish_copy(p_review_id uuid)
returns table (source_object uuid, copy_object uuid, skipped_path text)
language plpgsql volatile security definer set search_path = '' as $$
#variable_conflict use_column
declare
  v_row public.project_reviews;
  v_uid uuid;
  v_prefix text;
begin
  select * into v_row from public.project_reviews r where r.id = p_review_id for update;
  if not found and exists (select 1 from public.project_review_tombstones t where t.id = p_review_id) then
    raise exception 'this version was deleted' using errcode = 'RV001';
  end if;
  v_uid := app_private.require_review_manager(v_row.project_id);
  if v_row.ready then
    return;
  end if;
  v_prefix := v_row.project_id::text || '/' || v_row.id::text || '/';
  -- What an interrupted run may have left.
  delete from public.project_review_shots s where s.review_id = v_row.id;
  delete from storage.objects o where o.bucket_id = 'review-images' and o.name like v_prefix || '%';

  insert into public.project_review_shots (review_id, position, shot_number, content, dialogue, note, source_shot_id)
  select v_row.id, row_number() over (order by s."order", s.created_at, s.id),
         coalesce(s.shot_number, ''), coalesce(s.content, ''), coalesce(s.dialogue, ''), coalesce(s.note, ''), s.id
    from public.shots s
   where s.project_id = v_row.project_id;

  -- Every path the shots name, and whether it lies in the project's folder.
  create temporary table review_publish_paths on commit drop as
  select rs.id as review_shot_id, p.path, p.ord,
         app_private.try_uuid(split_part(p.path, '/', 1)) is not distinct from v_row.project_id
           and p.path like '%/_%' as own
    from public.project_review_shots rs
    join public.shots s on s.id = rs.source_shot_id
    cross join lateral unnest(case when coalesce(cardinality(s.ref_image_paths), 0) > 0 then s.ref_image_paths
                                   when coalesce(s.ref_image_path, '') <> '' then array[s.ref_image_path]
                                   else '{}'::text[] end) with ordinality as p(path, ord)
   where rs.review_id = v_row.id;

  create temporary table review_publish_images on commit drop as
  select pp.review_shot_id, pp.ord, o.id as source_object, o.metadata,
         gen_random_uuid() as copy_object,
         v_prefix || pp.review_shot_id::text || '/' || pp.ord::text || '-' || storage.filename(o.name) as copy_name
    from review_publish_paths pp
    join storage.objects o on o.bucket_id = 'shot-reference-images' and o.name = pp.path
   where pp.own;

  insert into storage.objects (id, bucket_id, name, owner, owner_id, metadata)
  select i.copy_object, 'review-images', i.copy_name, v_uid, v_uid::text, i.metadata
    from review_publish_images i;

  update public.project_review_shots rs
     set image_paths = g.paths
    from (select i.review_shot_id, array_agg(i.copy_name order by i.ord) as paths
            from review_publish_images i group by i.review_shot_id) g
   where rs.id = g.review_shot_id;

  update public.project_reviews r set ready = true, updated_at = now() where r.id = v_row.id;

  return query
  select i.source_object, i.copy_object, null::text from review_publish_images i
  union all
  select null::uuid, null::uuid, x.path
    from (select distinct pp.path from review_publish_paths pp where pp.path is not null and not pp.own) x;
end;
$$;

revoke execute on function app_private.review_publish_begin(uuid, uuid, text, boolean),
  app_private.review_publish_copy(uuid) from public, anon;
grant execute on function app_private.review_publish_begin(uuid, uuid, text, boolean),
  app_private.review_publish_copy(uuid) to authenticated, service_role;
