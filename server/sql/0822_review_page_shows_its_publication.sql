-- The review page said a version was published when its publish began
-- ("发布于"), not when the version became public. A publish interrupted
-- between its steps and continued days later ("继续发布") thus showed the
-- client a publication date from before the version existed for them, next
-- to a link validity that counts from the real publication (0706), so the
-- two dates seemed to promise more than the 30 days the link has.
--
-- A version remembers when it became ready (published_at, set in the
-- update that marks it ready); the page shows that moment. Versions ready
-- before this remember the start of their link's 30 days, the same moment.
-- Otherwise as in 0350 and 0706.

alter table public.project_reviews add column published_at timestamptz;
update public.project_reviews
   set published_at = greatest(created_at, expires_at - interval '30 days')
 where ready;

create or replace function app_private.review_valid_from_publication() returns trigger
language plpgsql set search_path = '' as $$
begin
  if new.ready and not old.ready then
    if new.expires_at is not distinct from old.expires_at then
      new.expires_at := now() + interval '30 days';
    end if;
    if new.published_at is not distinct from old.published_at then
      new.published_at := now();
    end if;
  end if;
  return new;
end;
$$;

create or replace function app_private.web_review_page(p_token text) returns json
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
      'created_at', app_private.web_time(coalesce(r.published_at, r.created_at)),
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
