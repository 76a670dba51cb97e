-- What the web application's link pages read and write (served by
-- server/src/modules/web_pages.cpp): a link's token is the only key, and
-- each function answers only what that one link opens.
--
--   /r/<token>            a review version while it is ready, switched on
--                         and not expired: the project's name, the version,
--                         its frozen shots and every feedback item with its
--                         reply; images only from the version's own copies;
--                         the client's feedback and approvals.
--   /invite/<token>       the project a project invite joins, with the
--   /team-invite/<token>  permission or team role, and its state.
--   /s/<token>            the project's shot list while its public link is
--                         on; images only from the project's own folder.
--
-- A token that opens nothing answers null (no row), whatever the reason, so
-- the pages cannot tell a switched-off version from an unknown one.
--
-- The functions live outside the public schema (the REST interface does not
-- reach them) and only the service role runs them.

-- Who sent feedback through a review page, for the hourly limit: a hash of
-- the version and the sender's address (the address itself is not kept).
create table app_private.review_feedback_senders (
  feedback_id uuid primary key references public.project_review_feedback (id) on delete cascade,
  review_id   uuid not null references public.project_reviews (id) on delete cascade,
  sender      text not null,
  created_at  timestamptz not null default now()
);
create index review_feedback_senders_recent_idx
  on app_private.review_feedback_senders (review_id, sender, created_at);
revoke all on app_private.review_feedback_senders from public, anon, authenticated;

-- Times as the pages read them: UTC, whole seconds, "Z".
create function app_private.web_time(p timestamptz) returns text
language sql immutable as $$
  select to_char(p at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"')
$$;

-- The version a review token opens: ready, switched on and not expired.
create function app_private.web_open_review(p_token text) returns uuid
language sql stable security definer set search_path = '' as $$
  select r.id from public.project_reviews r
   where p_token is not null and r.token = p_token
     and r.ready and r.enabled and r.expires_at > now()
$$;

create function app_private.web_review_page(p_token text) returns json
language plpgsql stable security definer set search_path = '' as $$
declare
  v_id uuid := app_private.web_open_review(p_token);
begin
  if v_id is null then
    return null;
  end if;
  return (
    select json_build_object(
      'project_name', p.name,
      'version', r.version,
      'title', r.title,
      'created_at', app_private.web_time(r.created_at),
      'expires_at', app_private.web_time(r.expires_at),
      'shots', coalesce((
        select json_agg(json_build_object('id', s.id, 'position', s.position, 'shot_number', s.shot_number,
                                          'content', s.content, 'dialogue', s.dialogue, 'note', s.note,
                                          'images', cardinality(s.image_paths))
                        order by s.position)
          from public.project_review_shots s where s.review_id = r.id), '[]'::json),
      'feedback', coalesce((
        select json_agg(json_build_object('id', f.id, 'shot_id', f.shot_id, 'author_name', f.author_name,
                                          'kind', f.kind, 'body', f.body, 'reply', f.reply,
                                          'resolved', f.resolved, 'created_at', app_private.web_time(f.created_at))
                        order by f.created_at, f.id)
          from public.project_review_feedback f where f.review_id = r.id), '[]'::json))
      from public.project_reviews r
      join public.projects p on p.id = r.project_id
     where r.id = v_id);
end;
$$;

-- The stored object of a review shot's image (1-based), from the version's
-- own copies only: bucket "review-images", under
-- "<project>/<version>/<review shot>/".
create function app_private.web_review_image(p_token text, p_shot_id uuid, p_index integer) returns uuid
language sql stable security definer set search_path = '' as $$
  select o.id
    from public.project_review_shots s
    join public.project_reviews r on r.id = s.review_id
    join storage.objects o on o.bucket_id = 'review-images' and o.name = s.image_paths[p_index]
   where s.id = p_shot_id
     and s.review_id = app_private.web_open_review(p_token)
     and p_index between 1 and cardinality(s.image_paths)
     and left(o.name, char_length(r.project_id::text || '/' || r.id::text || '/' || s.id::text || '/'))
         = r.project_id::text || '/' || r.id::text || '/' || s.id::text || '/'
$$;

-- Feedback from a review page: kind "comment" (on a shot of the version or,
-- without a shot, on the whole version) or "approved" (the whole version).
-- The name is required (at most 60 characters), the text too for a comment
-- (at most 2000). More than 30 submissions within an hour from one address
-- for one version are refused.
--
-- Refusals: RW001 the link opens nothing; RW002 the hourly limit; 22023 a
-- missing name or text, an unknown kind, a shot of another version; 22001
-- too long.
create function app_private.web_review_feedback(p_token text, p_sender text, p_shot_id uuid, p_kind text,
                                                p_author text, p_body text) returns uuid
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_review uuid := app_private.web_open_review(p_token);
  v_author text := app_private.trim_white(p_author);
  v_body text := app_private.trim_white(p_body);
  v_sender text;
  v_id uuid;
begin
  if v_review is null then
    raise exception 'this review link is not available' using errcode = 'RW001';
  end if;
  if p_kind is null or p_kind not in ('comment', 'approved') then
    raise exception 'unknown feedback kind' using errcode = '22023';
  end if;
  if v_author = '' then
    raise exception 'a name is required' using errcode = '22023';
  end if;
  if p_kind = 'comment' and v_body = '' then
    raise exception 'the feedback text is required' using errcode = '22023';
  end if;
  if char_length(v_author) > 60 or char_length(v_body) > 2000 then
    raise exception 'the name or the text is too long' using errcode = '22001';
  end if;
  if p_kind = 'approved' and p_shot_id is not null then
    raise exception 'an approval is for the whole version' using errcode = '22023';
  end if;
  if p_shot_id is not null
     and not exists (select 1 from public.project_review_shots s where s.id = p_shot_id and s.review_id = v_review) then
    raise exception 'no such shot in this version' using errcode = '22023';
  end if;
  v_sender := encode(sha256(convert_to(v_review::text || '/' || coalesce(p_sender, ''), 'UTF8')), 'hex');
  -- One submission at a time per sender and version, so that the count holds.
  perform pg_advisory_xact_lock(hashtextextended('web-review-feedback:' || v_sender, 0));
  if (select count(*) from app_private.review_feedback_senders x
       where x.review_id = v_review and x.sender = v_sender and x.created_at > now() - interval '1 hour') >= 30 then
    raise exception 'too many submissions within an hour' using errcode = 'RW002';
  end if;
  insert into public.project_review_feedback (review_id, shot_id, author_name, kind, body)
  values (v_review, p_shot_id, v_author, p_kind, v_body)
  returning id into v_id;
  insert into app_private.review_feedback_senders (feedback_id, review_id, sender) values (v_id, v_review, v_sender);
  return v_id;
end;
$$;

-- The state of an invite link: "revoked", "expired" or "valid".
create function app_private.web_invite_state(p_revoked_at timestamptz, p_expires_at timestamptz) returns text
language sql stable as $$
  select case when p_revoked_at is not null then 'revoked'
              when p_expires_at is not null and p_expires_at <= now() then 'expired'
              else 'valid' end
$$;

-- A project invite: the project's name and the permission while the link is
-- valid; only the state once it was revoked or has expired.
create function app_private.web_invite_page(p_token text) returns json
language sql stable security definer set search_path = '' as $$
  select json_build_object(
           'state', st.state,
           'name', case when st.state = 'valid' then p.name end,
           'permission', case when st.state = 'valid' then i.permission end,
           'expires_at', case when st.state = 'valid' then app_private.web_time(i.expires_at) end)
    from public.project_invites i
    join public.projects p on p.id = i.project_id
   cross join lateral (select app_private.web_invite_state(i.revoked_at, i.expires_at) as state) st
   where p_token is not null and i.token = p_token
$$;

create function app_private.web_team_invite_page(p_token text) returns json
language sql stable security definer set search_path = '' as $$
  select json_build_object(
           'state', st.state,
           'name', case when st.state = 'valid' then t.name end,
           'team_role', case when st.state = 'valid' then i.team_role end,
           'expires_at', case when st.state = 'valid' then app_private.web_time(i.expires_at) end)
    from public.team_invites i
    join public.teams t on t.id = i.team_id
   cross join lateral (select app_private.web_invite_state(i.revoked_at, i.expires_at) as state) st
   where p_token is not null and i.token = p_token
$$;

-- The project a public link opens while it is switched on.
create function app_private.web_open_share(p_token text) returns uuid
language sql stable security definer set search_path = '' as $$
  select s.project_id from public.project_shares s
   where p_token is not null and s.token = p_token and s.enabled
$$;

-- A shot's reference image keys: the list, or the single older key.
create function app_private.shot_image_keys(p_paths text[], p_path text) returns text[]
language sql immutable as $$
  select case when coalesce(cardinality(p_paths), 0) > 0 then p_paths
              when coalesce(p_path, '') <> '' then array[p_path]
              else '{}'::text[] end
$$;

-- The public shot list: what the storyboard shows, without the on-set
-- records, the status, tags or custom columns.
create function app_private.web_share_page(p_token text) returns json
language plpgsql stable security definer set search_path = '' as $$
declare
  v_project uuid := app_private.web_open_share(p_token);
begin
  if v_project is null then
    return null;
  end if;
  return (
    select json_build_object(
      'project_name', p.name,
      'client', coalesce(p.client, ''),
      'shots', coalesce((
        select json_agg(json_build_object('id', s.id, 'shot_number', s.shot_number,
                                          'size', coalesce(s.size, ''), 'movement', coalesce(s.movement, ''),
                                          'duration_sec', s.duration_sec,
                                          'content', coalesce(s.content, ''), 'dialogue', coalesce(s.dialogue, ''),
                                          'note', coalesce(s.note, ''),
                                          'images', cardinality(app_private.shot_image_keys(s.ref_image_paths,
                                                                                            s.ref_image_path)))
                        order by s."order", s.created_at, s.id)
          from public.shots s where s.project_id = p.id), '[]'::json))
      from public.projects p
     where p.id = v_project);
end;
$$;

-- The stored object of a shot's reference image (1-based) on the public
-- page: a shot of the shared project, and a key in that project's folder.
create function app_private.web_share_image(p_token text, p_shot_id uuid, p_index integer) returns uuid
language sql stable security definer set search_path = '' as $$
  select o.id
    from public.shots s
   cross join lateral (select app_private.shot_image_keys(s.ref_image_paths, s.ref_image_path) as keys) k
    join storage.objects o on o.bucket_id = 'shot-reference-images' and o.name = k.keys[p_index]
   where s.id = p_shot_id
     and s.project_id = app_private.web_open_share(p_token)
     and p_index between 1 and cardinality(k.keys)
     and app_private.try_uuid(split_part(o.name, '/', 1)) = s.project_id
$$;

revoke execute on function app_private.web_time(timestamptz), app_private.web_open_review(text),
  app_private.web_review_page(text), app_private.web_review_image(text, uuid, integer),
  app_private.web_review_feedback(text, text, uuid, text, text, text),
  app_private.web_invite_state(timestamptz, timestamptz), app_private.web_invite_page(text),
  app_private.web_team_invite_page(text), app_private.web_open_share(text),
  app_private.shot_image_keys(text[], text), app_private.web_share_page(text),
  app_private.web_share_image(text, uuid, integer)
  from public, anon, authenticated;
grant execute on function app_private.web_time(timestamptz), app_private.web_open_review(text),
  app_private.web_review_page(text), app_private.web_review_image(text, uuid, integer),
  app_private.web_review_feedback(text, text, uuid, text, text, text),
  app_private.web_invite_state(timestamptz, timestamptz), app_private.web_invite_page(text),
  app_private.web_team_invite_page(text), app_private.web_open_share(text),
  app_private.shot_image_keys(text[], text), app_private.web_share_page(text),
  app_private.web_share_image(text, uuid, integer)
  to service_role;
