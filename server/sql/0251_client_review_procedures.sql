-- The remote procedures of client review. Each is for the managers of the
-- version's project only (its owner, project admins, owners and admins of
-- its team: the same people who manage its public link). Anyone else, and
-- an id that names nothing, gets one and the same refusal containing
-- "permission denied" (never "does not exist", which clients read as a
-- missing procedure), so that ids cannot be probed.

-- The caller's id when they manage the project; refuses otherwise.
create function app_private.require_review_manager(p_project_id uuid) returns uuid
language plpgsql stable security definer set search_path = '' as $$
declare
  v_uid uuid := auth.uid();
begin
  if v_uid is null then
    raise exception 'permission denied: not signed in' using errcode = '42501';
  end if;
  if p_project_id is null or app_private.project_level(p_project_id) < 3 then
    raise exception 'permission denied: only the project''s owner and admins manage its client reviews'
      using errcode = '42501';
  end if;
  return v_uid;
end;
$$;

-- The project of a version the caller manages; refuses otherwise (also for
-- an unknown version, with the same words).
create function app_private.review_project(p_review_id uuid) returns uuid
language plpgsql stable security definer set search_path = '' as $$
declare
  v_project uuid;
begin
  select r.project_id into v_project from public.project_reviews r where r.id = p_review_id;
  perform app_private.require_review_manager(v_project);
  return v_project;
end;
$$;

grant execute on function app_private.require_review_manager(uuid), app_private.review_project(uuid)
  to authenticated, service_role;

-- The project's versions, newest first, with the number of feedback items
-- not handled yet and the number of approvals.
create function public.list_project_reviews(p_project_id uuid)
returns table (id uuid, version bigint, title text, token text, ready boolean, enabled boolean,
               expires_at timestamptz, unresolved bigint, approvals bigint)
language plpgsql stable security definer set search_path = '' as $$
#variable_conflict use_column
begin
  perform app_private.require_review_manager(p_project_id);
  return query
  select r.id, r.version, r.title, r.token, r.ready, r.enabled, r.expires_at,
         count(f.id) filter (where f.kind <> 'approved' and not f.resolved),
         count(f.id) filter (where f.kind = 'approved')
    from public.project_reviews r
    left join public.project_review_feedback f on f.review_id = r.id
   where r.project_id = p_project_id
   group by r.id
   order by r.version desc;
end;
$$;
select app_private.signed_in_only('public.list_project_reviews(uuid)');

-- One version with its shots (in their order) and every feedback item and
-- approval (newest first), as one JSON object.
create function public.get_project_review(p_review_id uuid) returns json
language plpgsql stable security definer set search_path = '' as $$
declare
  v_review public.project_reviews;
begin
  perform app_private.review_project(p_review_id);
  select * into v_review from public.project_reviews r where r.id = p_review_id;
  return json_build_object(
    'id', v_review.id,
    'version', v_review.version,
    'title', v_review.title,
    'shots', coalesce((select json_agg(json_build_object('id', s.id, 'shot_number', s.shot_number,
                                                         'content', s.content) order by s.position)
                         from public.project_review_shots s where s.review_id = v_review.id), '[]'::json),
    'feedback', coalesce((select json_agg(json_build_object('id', f.id, 'author_name', f.author_name,
                                                            'shot_id', f.shot_id, 'kind', f.kind, 'body', f.body,
                                                            'reply', f.reply, 'resolved', f.resolved,
                                                            'created_at', f.created_at)
                                          order by f.created_at desc, f.id)
                            from public.project_review_feedback f where f.review_id = v_review.id), '[]'::json));
end;
$$;
select app_private.signed_in_only('public.get_project_review(uuid)');

-- Switches a version's link off or on (the expiry stays as it is).
create function public.set_project_review_enabled(p_review_id uuid, p_enabled boolean) returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  perform app_private.review_project(p_review_id);
  if p_enabled is null then
    raise exception 'p_enabled is required' using errcode = '22023';
  end if;
  update public.project_reviews r set enabled = p_enabled, updated_at = now() where r.id = p_review_id;
end;
$$;
select app_private.signed_in_only('public.set_project_review_enabled(uuid, boolean)');

-- Deletes a version of the project with its shots, feedback and image
-- copies; its id is remembered, so that a publish repeated with it is
-- refused. A version of another project is refused like an unknown one.
create function public.delete_project_review(p_project_id uuid, p_review_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  perform app_private.require_review_manager(p_project_id);
  delete from public.project_reviews r where r.id = p_review_id and r.project_id = p_project_id;
  if not found then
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
select app_private.signed_in_only('public.delete_project_review(uuid, uuid)');

-- Answers one feedback item: the reply the client will read and whether it
-- is handled. Approvals are not answered.
create function public.resolve_review_feedback(p_feedback_id uuid, p_reply text, p_resolved boolean) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_review uuid;
  v_kind text;
begin
  select f.review_id, f.kind into v_review, v_kind from public.project_review_feedback f where f.id = p_feedback_id;
  perform app_private.review_project(v_review);
  if p_resolved is null then
    raise exception 'p_resolved is required' using errcode = '22023';
  end if;
  if v_kind = 'approved' then
    raise exception 'an approval takes no reply' using errcode = '22023';
  end if;
  if char_length(coalesce(p_reply, '')) > 20000 then
    raise exception 'the reply is too long (at most 2000 characters)' using errcode = '22001';
  end if;
  update public.project_review_feedback f
     set reply = coalesce(p_reply, ''),
         resolved = p_resolved,
         resolved_by = case when p_resolved then auth.uid() end,
         resolved_at = case when p_resolved then now() end
   where f.id = p_feedback_id;
end;
$$;
select app_private.signed_in_only('public.resolve_review_feedback(uuid, text, boolean)');
